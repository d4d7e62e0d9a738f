/*
 * Holds the program's build-time settings as plain structs, whose member initialisers are the
 * values in use until something overwrites them. AppContext gathers them with the parts that start
 * out empty and that build_context fills in: the content policy, the embedded files and the window
 * permissions.
 */
#pragma once

#include <set>
#include <span>
#include <string>

#include "host/embedded_files.h"

namespace korvel {

inline constexpr const char* kAppVersion = "1.0.56";
inline constexpr const char* kAppIdentifier = "com.korvel.mindmap";
inline constexpr const char* kProductName = "Korvel导图";

struct WindowSettings {
  std::string label = "main";
  std::string title = "kmind";
  std::string entry = "index.html";
  int width = 1380;
  int height = 860;
  int min_width = 720;
  int min_height = 560;
  bool decorations = false;
  bool visible_at_creation = false;
  bool resizable = true;
  std::string background = "#F3F4F6";
  bool file_drop = true;
  bool zoom_keys = false;
};

struct PackageInfo {
  std::string product_name = kProductName;
  std::string version = kAppVersion;
  // The same version as kAppVersion, split into numbers: "1.0.56" is 1, 0 and 56. Neither is
  // derived from the other, so a new version has to be entered in both places.
  int major = 1, minor = 0, patch = 56;
  std::string name = "korvel-mindmap";
  std::string description = "Offline mind map for internal use";
};

// The whole build-time configuration that the shell runs with.
struct AppContext {
  std::string identifier = kAppIdentifier;
  PackageInfo package;
  WindowSettings window;
  std::string content_policy;
  std::span<const EmbeddedFile> page_files;
  std::span<const EmbeddedFile> shell_files;
  // Window operations the page in window "main" may call.
  std::set<std::string> window_permissions;
};

AppContext build_context(std::span<const EmbeddedFile> page_files,
                         std::span<const EmbeddedFile> shell_files);

}  // namespace korvel
