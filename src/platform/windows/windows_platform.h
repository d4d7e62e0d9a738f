#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"
#include "platform/desktop_system.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/opener.h"

// The Windows forms of the platform interfaces. Paths and texts are UTF-8 everywhere
// else; they become UTF-16 only at a Windows call, inside these files.
namespace korvel::platform::windows {

// The system's message for a Windows error code, then " (os error N)".
std::string os_error_text(std::uint32_t code);

// UTF-8 to UTF-16; a byte that is not UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);
// A path for a Windows call: "/" written as "\" (the extended-length form accepts no "/").
std::wstring native_path(std::string_view path);

class WindowsFileSystem : public FileSystem {
 public:
  Result<FileInfo> stat(const std::string& path) override;
  bool entry_exists(const std::string& path) override;
  Result<std::string> read_regular_file(const std::string& path, std::uint64_t limit) override;
  // The final path of the opened file, in the extended-length form (\\?\C:\..., \\?\UNC\...).
  Result<std::string> canonical(const std::string& path) override;
  // Names differ only in more than the case of A to Z.
  std::string comparable(std::string canonical_path) const override;
  Result<std::string> final_target(const std::string& path) override;
  std::vector<std::string> list_names(const std::string& folder) override;
  bool is_plain_file(const std::string& path) override;
  Result<std::unique_ptr<WritableFile>> create_new(const std::string& path) override;
  Result<std::unique_ptr<WritableFile>> open_truncating(const std::string& path) override;
  Status copy_to_new(const std::string& from, const std::string& to) override;
  // An existing destination is first moved to its backup name, then the file is moved into
  // place (MoveFileExW, replacing); the backup is moved back when that fails and deleted
  // when it worked.
  Status rename_replacing(const std::string& from, const std::string& to) override;
  Status remove_file(const std::string& path) override;
  Status sync_folder(const std::string& folder) override;
  Status write_plain(const std::string& path, const std::string& text) override;
};

// The backup name an existing destination is moved to while a file replaces it: the
// temporary's name with ".bak" for its ".tmp" (so it carries the same stamp).
std::string backup_name_for(std::string_view temporary);

// The user's temporary folder, as the system's temporary-path query answers it.
Result<std::string> temporary_folder();

// Locks are named mutexes "Local\KorvelMindmapProject_<tag>", held within the logon
// session for as long as this process keeps its only handle; nothing waits on them. The
// lock path's file name (without ".lock") is the mutex's name; the marker files live in
// the user's temporary folder.
class WindowsLockSystem : public LockSystem {
 public:
  Result<std::string> private_folder() override;
  Result<std::unique_ptr<LockHandle>> try_lock(const std::string& lock_path) override;
  std::uint32_t process_id() override;
  void pause_ms(int milliseconds) override;
};
// "Local\" and the lock file's name without ".lock".
std::string mutex_name_for(std::string_view lock_path);

class WindowsWindowRaiser : public WindowRaiser {
 public:
  bool is_live_window_of(std::int64_t handle, std::uint32_t process_id) override;
  void show_maximized_and_activate(std::int64_t handle) override;
};

class WindowsDesktopSystem : public DesktopSystem {
 public:
  std::uint32_t process_id() override;
  Result<std::vector<std::string>> list_folder(const std::string& path) override;
  Status create_folders(const std::string& path) override;
  // Only in the Windows folder's System32, found from the system, never from PATH.
  std::optional<std::string> find_system_program(const std::string& name) override;
  Status run_and_wait(const std::string& program, const std::vector<std::string>& args) override;
  // None to look at: Windows refuses to delete a program that runs, which serves as well.
  std::optional<std::vector<ProcessFacts>> processes() override { return std::vector<ProcessFacts>{}; }
  // Files carry no owner here (access comes from the folder's permissions).
  std::optional<std::uint32_t> user_id() override { return std::nullopt; }
};

// Starts the program hidden (CREATE_NO_WINDOW) with the arguments quoted by the Windows
// rules and this process's environment plus one variable, and waits until it has ended.
Status run_hidden_and_wait(const std::string& program, const std::vector<std::string>& args,
                           std::string_view variable = {}, std::string_view value = {});

// Writes one REG_SZ value below HKEY_CURRENT_USER, creating the key and its parents; no
// name is the key's default value.
Status set_registry_string(const std::string& key, const std::optional<std::string>& name, const std::string& data);

// The shell's "open" verb on a path or URL; nothing waits for the program it starts.
Status shell_open(const std::string& target);

// Exported files and web links, through the same verb.
class WindowsSystemOpener final : public SystemOpener {
 public:
  Status open_file(const std::string& path) override { return shell_open(path); }
  Status open_uri(const std::string& uri) override { return shell_open(uri); }
};

// Tells the shell that file associations have changed.
void notify_associations_changed();

// The Windows folder, from the system (not from the environment).
std::optional<std::string> windows_folder();

// The document icon: six PNG images in one ICO.
std::span<const std::uint8_t> document_icon();

}  // namespace korvel::platform::windows
