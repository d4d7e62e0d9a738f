#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/result.h"
#include "platform/files.h"
#include "platform/lock_handle.h"
#include "platform/locks.h"
#include "platform/window.h"

namespace korvel {

inline constexpr const char* kLockInUse = "该文件已在另一个窗口中打开";
inline constexpr const char* kLockUnavailable = "无法建立文件占用保护";

// The held lock of one document. Moved, never copied; destroying it deletes the marker
// file and closes the lock handle, which frees the document for the next process.
class DocumentLock {
 public:
  DocumentLock(std::string document_path, std::string marker_path,
               std::unique_ptr<platform::LockHandle> handle, std::string tag = {})
      : document_path_(std::move(document_path)),
        marker_path_(std::move(marker_path)),
        handle_(std::move(handle)),
        tag_(std::move(tag)) {}
  DocumentLock(DocumentLock&& other) noexcept = default;
  DocumentLock& operator=(DocumentLock&& other) noexcept;
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;
  ~DocumentLock() { release(); }

  const std::string& document_path() const { return document_path_; }
  const std::string& marker_path() const { return marker_path_; }
  // The tag of the key the lock was taken under.
  const std::string& tag() const { return tag_; }

 private:
  void release() noexcept;

  std::string document_path_;
  std::string marker_path_;
  std::unique_ptr<platform::LockHandle> handle_;
  std::string tag_;
};

// What the document lock needs of the system.
struct LockServices {
  platform::FileSystem& files;
  platform::LockSystem& locks;
  platform::WindowRaiser& windows;
};

// The path every lock of this document is known by: its canonical path; for a file that
// does not exist yet, its canonical folder joined with its name (so the first save takes
// the lock a later start on that file takes); else the path unchanged.
std::string canonical_document_path(platform::FileSystem& files, const std::string& path);

// An existing file is known by its identity (device and inode), so that every name it has,
// hard links included, takes one lock; a file that does not exist yet by its path.
struct DocumentKey {
  std::string key_path;  // "inode <device>:<inode>", or the comparable form of the canonical path
  std::string tag;       // 16 lower-case hexadecimal digits
};
// SipHash-1-3 with zero keys over the key path and one byte 0xFF.
std::string document_tag(std::string_view key_path);
DocumentKey document_key(platform::FileSystem& files, const std::string& path);
std::string lock_file_name(const std::string& tag);
std::string marker_file_name(const std::string& tag);

struct LockMarker {
  std::uint32_t process_id = 0;
  std::int64_t window = 0;
  std::string key_path;
};
// Three lines: process id, window handle, key path; "\r\n" accepted, later lines ignored.
std::optional<LockMarker> parse_lock_marker(std::string_view text);
std::string format_lock_marker(const LockMarker& marker);

// Takes the document's lock, or, when another process holds it, brings that process's
// window forward (when its marker names a live window of it) and fails. Without
// `reach_holder` a held lock fails at once, and no window is touched.
Result<DocumentLock> acquire_document_lock(LockServices services, const std::string& path,
                                           bool reach_holder = true);
// Records this process and the window in the lock's marker file.
Status write_lock_marker(LockServices services, const DocumentLock& lock, platform::Window& window);
bool is_same_document(platform::FileSystem& files, const std::string& a, const std::string& b);

}  // namespace korvel
