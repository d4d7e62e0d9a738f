#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Paths as text, "/" separated. Nothing here touches the file system.

// The final name; none for a root, an empty path, "." or a path ending in "..".
// Trailing separators and "." components are ignored.
std::optional<std::string> path_file_name(std::string_view path);
// The path without its final name: "" for a bare name, none when there is no final name.
std::optional<std::string> path_parent(std::string_view path);
// The folder a file of this path lives in, "." for the current one.
std::string path_folder(std::string_view path);
std::string path_join(std::string_view folder, std::string_view name);
// The text after the last dot of the final name, where that dot is not its first character.
std::optional<std::string> path_extension(std::string_view path);
// Same components: repeated and trailing separators and inner "." components ignored,
// ".." kept, names compared exactly.
bool same_path_components(std::string_view a, std::string_view b);
// The extension compared ASCII-case-insensitively with each of the given ones; an
// extension of 16 bytes or more, or one that is not valid UTF-8, matches nothing.
bool extension_is_one_of(std::string_view path, const std::vector<std::string_view>& extensions);

// A file name within the file system's limit of `limit` bytes: the part before the
// extension is shortened, on a character boundary, so that the extension survives.
std::string fit_file_name(std::string_view name, std::size_t limit = 255);

// The path with the document extension kmind (lower case): Plan, Plan.txt and Plan.KMIND
// become Plan.kmind, .plan becomes .plan.kmind.
std::string ensure_project_extension(std::string_view path);

}  // namespace korvel
