#pragma once

#include <string>

#include "platform/files.h"
#include "platform/locks.h"

namespace korvel::platform::posix {

// The system's text for an errno value, then " (os error N)".
std::string os_error_text(int error);
// Closes the descriptor on a thread of its own: the last close of a large file that is gone
// (or of a large memory file) frees its storage, which takes a while.
void close_later(int fd);

class PosixFileSystem : public FileSystem {
 public:
  Result<FileInfo> stat(const std::string& path) override;
  bool entry_exists(const std::string& path) override;
  Result<std::string> read_regular_file(const std::string& path, std::uint64_t limit) override;
  Result<std::string> canonical(const std::string& path) override;
  std::string comparable(std::string canonical_path) const override { return canonical_path; }
  Result<std::string> final_target(const std::string& path) override;
  std::vector<std::string> list_names(const std::string& folder) override;
  bool is_plain_file(const std::string& path) override;
  Result<std::unique_ptr<WritableFile>> create_new(const std::string& path) override;
  Result<std::unique_ptr<WritableFile>> open_truncating(const std::string& path) override;
  Status copy_to_new(const std::string& from, const std::string& to) override;
  Status rename_replacing(const std::string& from, const std::string& to) override;
  Status remove_file(const std::string& path) override;
  Status sync_folder(const std::string& folder) override;
  std::shared_ptr<void> set_aside(const std::string& path) override;
  Status write_plain(const std::string& path, const std::string& text) override;
};

// Where the lock folder may be made, in order of preference.
struct LockFolderPlaces {
  std::string runtime;    // $XDG_RUNTIME_DIR
  std::string temporary;  // $TMPDIR or /tmp
  std::string cache;      // $XDG_CACHE_HOME or ~/.cache
  static LockFolderPlaces from_environment();
};

// Locks are flock(2) locks on files in a folder that only this user may enter.
class PosixLockSystem : public LockSystem {
 public:
  PosixLockSystem() : places_(LockFolderPlaces::from_environment()) {}
  explicit PosixLockSystem(LockFolderPlaces places) : places_(std::move(places)) {}
  Result<std::string> private_folder() override;
  Result<std::unique_ptr<LockHandle>> try_lock(const std::string& lock_path) override;
  std::uint32_t process_id() override;
  void pause_ms(int milliseconds) override;

 private:
  LockFolderPlaces places_;
};

}  // namespace korvel::platform::posix
