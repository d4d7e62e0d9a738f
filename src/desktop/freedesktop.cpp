/*
 * Builds and reads the texts behind the file association: desktop entries, the MIME package,
 * user-dirs.dirs and mimeapps.list. The readers share three line helpers: lines_of cuts the text,
 * group_of recognises a header and key_value_of splits the other lines. An Exec value carries two
 * layers of escaping, so the writer quotes each argument first and doubles backslashes last, while
 * the reader undoes them in the opposite order. Writer and reader both know the small shell script
 * used for paths with a percent sign, so a change to one needs the same change in the other.
 */
#include "desktop/freedesktop.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "documents/siphash.h"
#include "documents/utf8.h"

namespace korvel::desktop {
namespace {

// A carriage return goes at the end only, which lets text with CRLF line breaks read the same as
// text with LF.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool has_control_character(std::string_view text) {
  // The unsigned type matters: as a signed char, a UTF-8 byte of 0x80 or more would be negative
  // and count as a control character.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// The text split into lines at "\n"; the last piece is whatever follows the last break.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The result has at least one piece, and text ending in a break has an empty last one: "a\n"
  // gives "a" and "". The pieces are views, valid while the text lives.
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string_view::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  lines.push_back(text.substr(at));
  return lines;
}

// "[Name]" gives Name; none for a line that is not a group header.
std::optional<std::string_view> group_of(std::string_view line) {
  line = trim(line);
  // The length is tested first because front() and back() need a line that is not empty.
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};
std::optional<KeyValue> key_value_of(std::string_view line) {
  std::string_view trimmed = trim(line);
  if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
  // Only the first "=" splits, so "Exec=a=b" has the value "a=b".
  std::size_t eq = trimmed.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyValue{trim(trimmed.substr(0, eq)), trim(trimmed.substr(eq + 1))};
}

// Undoes the string-value escapes; none for an escape the format does not have.
std::optional<std::string> unescape_string_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    // A backslash with nothing after it makes the whole value malformed.
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

std::string hex16(std::uint64_t value) {
  // Sixteen digits and the closing zero byte. The padding with zeros keeps the length fixed, which
  // is_path_entry_id relies on.
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

}  // namespace

std::optional<std::string> desktop_string_value(std::string_view text) {
  if (!is_valid_utf8(text) || has_control_character(text)) return std::nullopt;
  std::string out;
  // Backslash is the only character that needs an escape here, since the check above has already
  // refused line breaks, tabs and other control characters.
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

namespace {

// Runs its first argument with the rest: "$0" and "$@" are never read as script text.
constexpr std::string_view kRunScript = "exec \"$0\" \"$@\"";

// One Exec argument in double quotes: ", `, $ and \ escaped, and % doubled (a literal %).
std::string quoted_exec_argument(std::string_view text) {
  // For example, /opt/5%$x becomes "/opt/5%%\$x" with its quotes. The backslash is still single
  // here; desktop_string_value doubles it afterwards.
  std::string argument = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
    if (c == '%') argument += '%';
    argument += c;
  }
  return argument + "\"";
}

// The arguments of an Exec value (string escapes already undone), quoting and %% undone;
// field codes stay as they are. None when malformed.
std::optional<std::vector<std::string>> exec_arguments(std::string_view command) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  for (;;) {
    while (i < command.size() && command[i] == ' ') ++i;
    if (i == command.size()) break;
    std::string argument;
    if (command[i] == '"') {
      // Running out of text before the closing quote makes the value malformed.
      for (++i;; ++i) {
        if (i >= command.size()) return std::nullopt;
        char c = command[i];
        if (c == '"') break;
        // A backslash is dropped only before one of the four characters the quoting escapes;
        // before any other it stays as text.
        if (c == '\\' && i + 1 < command.size() && std::string_view("\"`$\\").find(command[i + 1]) != std::string_view::npos)
          c = command[++i];
        else if (c == '%' && i + 1 < command.size() && command[i + 1] == '%')
          ++i;
        argument += c;
      }
      ++i;
      // A closing quote must end the argument, so "a"b is refused rather than joined into one.
      if (i < command.size() && command[i] != ' ') return std::nullopt;
    } else {
      // An unquoted argument runs to the next space or to the end, and its percent signs are left
      // alone, so %f comes back as %f.
      std::size_t end = std::min(command.find(' ', i), command.size());
      argument = std::string(command.substr(i, end - i));
      i = end;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace

std::optional<std::string> desktop_exec_value(std::string_view program) {
  if (program.empty() || !is_valid_utf8(program) || has_control_character(program)) return std::nullopt;
  std::string command = quoted_exec_argument(program) + " %f";
  // GLib looks for the program named first with a doubled %% still in it (and so never finds
  // it), though it passes the argument on with %% made %: such a path goes through sh.
  if (program.find('%') != std::string_view::npos)
    command = "/bin/sh -c " + quoted_exec_argument(kRunScript) + " " + command;
  // This must be the last step: the backslashes that the quoting added have to be doubled too, or
  // unescaping the value would consume them.
  return desktop_string_value(command);
}

std::optional<std::string> desktop_exec_program(std::string_view exec_value) {
  auto command = unescape_string_value(exec_value);
  auto arguments = command ? exec_arguments(*command) : std::nullopt;
  if (!arguments || arguments->empty()) return std::nullopt;
  const auto& a = *arguments;
  // In the wrapped form, sh takes the argument after the script as $0, so the real program is the
  // fourth. A plain /bin/sh entry with some other script fails the comparison and reports /bin/sh
  // itself.
  if (a.size() >= 4 && a[0] == "/bin/sh" && a[1] == "-c" && a[2] == kRunScript) return a[3];
  return a[0];
}

// The first match inside the group wins. Keys are compared whole, so a localised "Name[de]" does
// not answer for "Name", and the same key in another group is passed over.
std::optional<std::string> desktop_entry_value(std::string_view entry, std::string_view key) {
  bool in_entry = false;
  for (std::string_view line : lines_of(entry)) {
    if (auto group = group_of(line)) {
      in_entry = *group == "Desktop Entry";
      continue;
    }
    auto pair = key_value_of(line);
    if (in_entry && pair && pair->key == key) return std::string(pair->value);
  }
  return std::nullopt;
}

// The fields are put in exactly as given, so they must already be string values: a raw line break
// in one would start a new line of the entry.
std::string desktop_entry_text(const DesktopEntryFields& fields) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + fields.name + "\n";
  text += "Comment=" + fields.comment + "\n";
  text += "Exec=" + fields.exec + "\n";
  if (fields.icon) text += "Icon=" + *fields.icon + "\n";
  text += "Terminal=false\n";
  // Offered for its documents, not listed as a menu item (as the per-user application
  // entry of the other systems is).
  text += "NoDisplay=true\n";
  text += "MimeType=" + std::string(kKmindMimeType) + ";" + std::string(kKvmindMimeType) + ";\n";
  return text;
}

std::string mime_package_text() {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  // The constants go into the XML unescaped, which works because none of them holds "&", "<" or a
  // quote. A new one that does would need escaping.
  for (auto [type, glob] : {std::pair{kKmindMimeType, "*.kmind"}, std::pair{kKvmindMimeType, "*.kvmind"}}) {
    text += "  <mime-type type=\"" + std::string(type) + "\">\n";
    text += "    <comment>" + std::string(kDocumentTypeName) + "</comment>\n";
    text += "    <icon name=\"" + std::string(kDocumentIconName) + "\"/>\n";
    text += "    <glob pattern=\"" + std::string(glob) + "\"/>\n";
    text += "  </mime-type>\n";
  }
  text += "</mime-info>\n";
  return text;
}

std::string desktop_entry_id(std::string_view program, bool is_stable_copy) {
  if (is_stable_copy) return std::string(kStableEntryId);
  // The id depends on the path alone, so registering the same path again names the same entry.
  return "kmind-" + hex16(siphash13(program)) + ".desktop";
}

bool is_path_entry_id(std::string_view id) {
  constexpr std::string_view head = "kmind-", tail = ".desktop";
  // The exact length, 6 + 16 + 8 = 30, is checked first, so the slice below holds just the digits.
  // Only lower-case hexadecimal passes, as hex16 writes it.
  if (id.size() != head.size() + 16 + tail.size() || !id.starts_with(head) || !id.ends_with(tail)) return false;
  for (char c : id.substr(head.size(), 16))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_own_entry_id(std::string_view id) { return id == kStableEntryId || is_path_entry_id(id); }

std::optional<std::string> templates_folder(std::string_view user_dirs, std::string_view home) {
  std::optional<std::string> found;
  // The loop does not stop at a match: a later usable line replaces an earlier one, while an
  // unusable line leaves the earlier result in place.
  for (std::string_view line : lines_of(user_dirs)) {
    auto pair = key_value_of(line);
    if (!pair || pair->key != "XDG_TEMPLATES_DIR") continue;
    std::string_view value = pair->value;
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    std::string text;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
      // A backslash gives the character after it. The bound keeps the closing quote from being
      // taken as that character.
      if (value[i] == '\\' && i + 2 < value.size()) ++i;
      text += value[i];
    }
    if (text == "$HOME" || text.starts_with("$HOME/")) {
      // Five characters, "$HOME", are replaced: with /home/u, "$HOME/Templates" gives
      // /home/u/Templates.
      found = std::string(home) + text.substr(5);
    } else if (text.starts_with("/")) {
      found = text;
    } else {
      continue;  // relative: not a folder this file may name
    }
    while (found->size() > 1 && found->back() == '/') found->pop_back();
  }
  std::string own_home(home);
  while (own_home.size() > 1 && own_home.back() == '/') own_home.pop_back();
  // Both sides have lost their trailing slashes by now, so "$HOME/" is recognised as the home
  // folder as well.
  if (!found || *found == own_home) return std::nullopt;
  return found;
}

std::optional<std::string> mimeapps_without(std::string_view text, const std::function<bool(std::string_view)>& drop) {
  std::string out;
  bool changed = false, in_lists = false;
  std::vector<std::string_view> lines = lines_of(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    // The last piece had no break after it, so none is added, and untouched text is reproduced
    // byte for byte.
    std::string_view end = n + 1 < lines.size() ? "\n" : "";
    if (auto group = group_of(line)) {
      // Any other header switches the editing off again, so the two types' lines in other groups
      // are copied as they are.
      in_lists = *group == "Default Applications" || *group == "Added Associations";
    } else if (auto pair = key_value_of(line);
               in_lists && pair && (pair->key == kKmindMimeType || pair->key == kKvmindMimeType)) {
      std::string kept;
      bool dropped = false;
      std::string_view list = pair->value;
      // Takes one id per turn. With kmind.desktop dropped, "a.desktop;kmind.desktop;" leaves
      // "a.desktop;". Empty ids between semicolons are skipped.
      while (!list.empty()) {
        std::size_t semi = list.find(';');
        std::string_view id = trim(list.substr(0, semi));
        list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
        if (id.empty()) continue;
        if (drop(id)) {
          dropped = true;
        } else {
          kept += std::string(id) + ";";
        }
      }
      if (dropped) {
        changed = true;
        // When no id is left the whole line goes, its break included, instead of leaving a key
        // with an empty value.
        if (!kept.empty()) out += std::string(pair->key) + "=" + kept + std::string(end);
        continue;
      }
    }
    // Headers, other keys and lists that lost nothing arrive here and keep their original spacing.
    out += std::string(line) + std::string(end);
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace korvel::desktop
