#pragma once

#include "platform/clipboard.h"
#include "platform/file_dialogs.h"
#include "platform/locks.h"
#include "platform/opener.h"

namespace korvel::platform::gtk {

// GTK file choosers, modal to the main window.
class GtkFileDialogs final : public FileDialogs {
 public:
  std::optional<std::string> open_file(Window& owner, const FileDialogOptions& options) override;
  std::optional<std::string> save_file(Window& owner, const FileDialogOptions& options) override;
  bool confirm_replace(Window& owner, const std::string& path) override;
};

// Finds and raises another process's window on the X server named by DISPLAY.
class X11WindowRaiser final : public WindowRaiser {
 public:
  bool is_live_window_of(std::int64_t handle, std::uint32_t process_id) override;
  void show_maximized_and_activate(std::int64_t handle) override;
};

// Opens through GIO: the default handler of the file's content type, or of the
// address's scheme.
class GioOpener final : public SystemOpener {
 public:
  Status open_file(const std::string& path) override;
  Status open_uri(const std::string& uri) override;
};

// The CLIPBOARD selection, owned with a topic copy's flavours; the private flavour under a
// target of this program's own.
class SelectionClipboard final : public Clipboard {
 public:
  static constexpr const char* kStructuredTarget = "application/x-korvel-mindmap";
  Status offer(ClipboardFlavours flavours) override;
  void read_structured(std::function<void(StructuredRead)> done) override;
};

}  // namespace korvel::platform::gtk
