#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::desktop {

// The Windows forms of the file association, as text. Nothing here touches the registry.

inline constexpr std::string_view kProgId = "KorvelMindmap.kmind";
inline constexpr std::string_view kCapabilitiesKey = "Software\\Korvel\\kmind\\Capabilities";
inline constexpr std::string_view kStableCopyFileName = "kmind.exe";
inline constexpr std::string_view kIconFileName = "kmind.ico";

// A backslash before every double quote; nothing else changes.
std::string escape_quotes(std::string_view text);

// One REG_SZ value below HKEY_CURRENT_USER; no name is the key's default value.
struct RegistryString {
  std::string key;
  std::optional<std::string> name;
  std::string data;
  bool operator==(const RegistryString&) const = default;
};

// The last component of the registered program ("\" and "/" both separate), or
// "kmind.exe" when there is none or it is not UTF-8.
std::string registered_program_name(std::string_view program);

// "\"<program>\" \"%1\"": the document is handed over as one quoted argument.
std::string open_command_value(std::string_view program);
// "\"<icon>\",0".
std::string icon_value(std::string_view icon);

// Every value one association pass writes, in order: 22 for the two document types
// (".tqmind" gets none). `program` is the registered program, `icon` the icon source.
std::vector<RegistryString> association_registry_values(std::string_view program, std::string_view icon);

}  // namespace korvel::desktop
