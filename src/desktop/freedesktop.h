#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::desktop {

// The freedesktop forms of the file association, as text. Nothing here touches files.

inline constexpr std::string_view kKmindMimeType = "application/x-kmind";
inline constexpr std::string_view kKvmindMimeType = "application/x-kvmind";
inline constexpr std::string_view kDocumentIconName = "application-x-kmind";
inline constexpr std::string_view kStableEntryId = "kmind.desktop";
inline constexpr std::string_view kDocumentTypeName = "kmind 导图";
inline constexpr std::string_view kAppDescription = "Korvel导图可编辑思维导图程序";

// A text as a desktop-entry string value (backslashes doubled); none when it holds a
// control character or is not UTF-8, which no entry can carry safely.
std::optional<std::string> desktop_string_value(std::string_view text);

// The Exec value that runs `program` with the one file to open: the program quoted as
// one argument, with ", `, $ and \ escaped and % doubled inside the quotes, then the
// string-value escapes (a path with % is run through /bin/sh); none when the path cannot
// be carried (see above).
std::optional<std::string> desktop_exec_value(std::string_view program);
// The program an Exec value runs, read back by the same rules; none when malformed.
std::optional<std::string> desktop_exec_program(std::string_view exec_value);

// The value of a key in the [Desktop Entry] group, string escapes undone for none: the
// text as written.
std::optional<std::string> desktop_entry_value(std::string_view entry, std::string_view key);

struct DesktopEntryFields {
  std::string name;
  std::string comment;
  std::string exec;                 // from desktop_exec_value
  std::optional<std::string> icon;  // an absolute path or a theme icon's name, already a string value
};
std::string desktop_entry_text(const DesktopEntryFields& fields);

// The shared-mime-info package declaring both document types by their globs.
std::string mime_package_text();

// The entry id for the program registered: the stable copy's is "kmind.desktop"; any
// other program path gets "kmind-" and 16 hexadecimal digits of the path's hash, so two
// copies never share an entry.
std::string desktop_entry_id(std::string_view program, bool is_stable_copy);
// The ids this program gives its entries.
bool is_own_entry_id(std::string_view id);
bool is_path_entry_id(std::string_view id);

// XDG_TEMPLATES_DIR from a user-dirs.dirs text: "$HOME/..." or an absolute path; none
// when unset, relative, or the home folder itself (which turns the folder off).
std::optional<std::string> templates_folder(std::string_view user_dirs, std::string_view home);

// The mimeapps.list text without the entry ids that `drop` names in the defaults and
// added associations of the two document types; none when nothing changes.
std::optional<std::string> mimeapps_without(std::string_view text, const std::function<bool(std::string_view)>& drop);

}  // namespace korvel::desktop
