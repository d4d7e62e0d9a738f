/*
 * Builds command lines and edited environments purely from strings. windows_command_line quotes
 * the program itself and passes each argument through quote_windows_argument. environment_with
 * finds the entries to replace through same_name, which folds ASCII case only.
 */
#include "platform/command_line.h"

namespace korvel::platform {
namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view entry, std::string_view name) {
  // The '=' must follow the name directly, so PATH does not match "PATHEXT=x".
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (ascii_upper(entry[i]) != ascii_upper(name[i])) return false;
  return true;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
  // An empty argument still gets quotes, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are read in pairs; an odd one escapes the quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    // One backslash before a quote becomes three, then the quote; before a letter it stays one.
    backslashes = 0;
    out += c;
  }
  // The closing quote comes next, so a trailing run is doubled, or its last backslash would escape
  // that quote.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::optional<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& arguments) {
  // The explicit length 2 keeps the NUL in the searched set.
  if (program.find_first_of(std::string_view("\"\0", 2)) != std::string_view::npos) return std::nullopt;
  std::string line = "\"" + std::string(program) + "\"";
  for (const auto& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return std::nullopt;
    line += ' ';
    line += quote_windows_argument(argument);
  }
  return line;
}

std::vector<std::string> environment_with(std::vector<std::string> entries, std::string_view name,
                                          std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  bool replaced = false;
  for (auto it = entries.begin(); it != entries.end();) {
    if (!it->starts_with('=') && same_name(*it, name)) {
      // Later duplicates are dropped, leaving one entry at the first one's place.
      if (replaced) {
        it = entries.erase(it);
        continue;
      }
      *it = entry;
      replaced = true;
    }
    ++it;
  }
  if (!replaced) entries.push_back(std::move(entry));
  return entries;
}

}  // namespace korvel::platform
