/*
 * Turns a program path and an icon path into the list of registry strings that tie the document
 * extensions to the program. The small helpers shape the text first: a bare file name for use
 * inside keys, and quoted forms for the command and the icon. The list builder then reuses those
 * results under several keys, so entries that must agree are built from the same string. No state
 * is kept between calls.
 */
#include "desktop/windows_registration.h"

#include "desktop/freedesktop.h"
#include "documents/utf8.h"
#include "host/context.h"

namespace korvel::desktop {

std::string escape_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string registered_program_name(std::string_view program) {
  std::size_t slash = program.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
  // A path ending in a separator, such as "C:\apps\", leaves an empty name here. The name becomes
  // part of key paths, so bad UTF-8 gets the fixed name instead of the lossy conversion used for
  // commands.
  if (name.empty() || !is_valid_utf8(name)) return std::string(kStableCopyFileName);
  return std::string(name);
}

std::string open_command_value(std::string_view program) {
  return "\"" + escape_quotes(utf8_lossy(program)) + "\" \"%1\"";
}

// The 0 after the comma is an index: Windows takes the first icon in the file.
std::string icon_value(std::string_view icon) { return "\"" + escape_quotes(utf8_lossy(icon)) + "\",0"; }

std::vector<RegistryString> association_registry_values(std::string_view program, std::string_view icon) {
  const std::string prog_id(kProgId);
  const std::string capabilities(kCapabilitiesKey);
  const std::string name = registered_program_name(program);
  const std::string command = open_command_value(program);
  const std::string icon_text = icon_value(icon);
  const std::string friendly = std::string("kmind（绿色版）V") + kAppVersion;
  const std::string classes = "Software\\Classes\\";
  const std::string application = classes + "Applications\\" + name;

  std::vector<RegistryString> values;
  // The loop variable is a std::string, not auto, so that the comparison with ".kmind" below
  // compares text rather than pointers.
  for (std::string extension : {".kmind", ".kvmind"}) {
    std::string key = classes + extension;
    values.push_back({key, std::nullopt, prog_id});
    // Here the value's name carries the information and its data stays empty.
    values.push_back({key + "\\OpenWithProgids", prog_id, ""});
    values.push_back({key + "\\OpenWithList\\" + name, std::nullopt, ""});
    values.push_back({application + "\\SupportedTypes", extension, ""});
    values.push_back({capabilities + "\\FileAssociations", extension, prog_id});
    if (extension == ".kmind") {
      // The "New" menu entry, which creates an empty file.
      values.push_back({key + "\\ShellNew", "NullFile", ""});
      values.push_back({key + "\\ShellNew", "Icon", icon_text});
      values.push_back({key + "\\ShellNew", "IconPath", icon_text});
    }
  }
  // Both extensions point to this one ProgID, so its keys are written once, outside the loop.
  values.push_back({classes + prog_id, std::nullopt, std::string(kDocumentTypeName)});
  values.push_back({classes + prog_id + "\\DefaultIcon", std::nullopt, icon_text});
  values.push_back({classes + prog_id + "\\shell\\open\\command", std::nullopt, command});
  values.push_back({application, "FriendlyAppName", friendly});
  values.push_back({application + "\\DefaultIcon", std::nullopt, icon_text});
  values.push_back({application + "\\shell\\open\\command", std::nullopt, command});
  values.push_back({capabilities, "ApplicationName", friendly});
  values.push_back({capabilities, "ApplicationDescription", std::string(kAppDescription)});
  // Windows finds the capabilities key through this value, whose data is a key path.
  values.push_back({"Software\\RegisteredApplications", "kmind", capabilities});
  return values;
}

}  // namespace korvel::desktop
