#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace korvel::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, matched in any letter case
};

struct FileDialogOptions {
  std::string title;
  std::optional<FileFilter> filter;
  bool start_on_desktop = false;
  std::string default_name;  // save dialogs only
};

// Native file dialogs, modal to the owner window. Cancel is no error: the answer is then
// empty.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual std::optional<std::string> open_file(Window& owner, const FileDialogOptions& options) = 0;
  // Asks before an existing file is replaced.
  virtual std::optional<std::string> save_file(Window& owner, const FileDialogOptions& options) = 0;
  // Asks whether the existing file may be replaced; true only on the user's yes.
  virtual bool confirm_replace(Window& owner, const std::string& path) = 0;
};

}  // namespace korvel::platform
