/*
 * Gives a document one holder at a time through a lock file in a private folder. document_key
 * turns a path into a key, document_tag hashes it, and the lock and marker files both carry that
 * tag in their names. After acquire_document_lock succeeds, the holder calls write_lock_marker, so
 * that a process finding the lock taken can read the marker and raise the holder's window. The
 * DocumentLock owns the handle and removes the marker on release.
 */
#include "documents/document_lock.h"

#include <charconv>
#include <filesystem>

#include "documents/paths.h"
#include "documents/siphash.h"
#include "documents/utf8.h"

namespace korvel {
namespace {

constexpr int kMarkerAttempts = 20;
// Twenty attempts of 25 ms make a refused caller pause for at most about half a second.
constexpr int kMarkerPauseMs = 25;
constexpr std::uint64_t kMarkerReadLimit = 1 << 20;

// An optional sign ("-" only for signed values), then decimal digits and nothing else.
template <typename T>
bool parse_number(std::string_view text, T& out) {
  // std::from_chars takes no "+", so it is removed here; "+-5" then fails the digit test, as a
  // minus is not looked for after a plus.
  bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  bool negative = !plus && std::is_signed_v<T> && text.starts_with('-');
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // A value too large for the type fails too, such as 4294967296 for a 32-bit process id.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

DocumentLock& DocumentLock::operator=(DocumentLock&& other) noexcept {
  // Moving onto itself would otherwise release the lock. The own lock goes first, while
  // marker_path_ still names its marker.
  if (this != &other) {
    release();
    document_path_ = std::move(other.document_path_);
    marker_path_ = std::move(other.marker_path_);
    handle_ = std::move(other.handle_);
    tag_ = std::move(other.tag_);
  }
  return *this;
}

void DocumentLock::release() noexcept {
  // A moved-from lock has no handle and stops here, so it cannot delete the marker now owned by
  // its successor.
  if (!handle_) return;
  std::error_code ignored;
  // Removed while the lock is still held: once the handle closes, a next holder may write its own
  // marker under this name, and that one would be deleted.
  if (!marker_path_.empty()) std::filesystem::remove(marker_path_, ignored);
  handle_.reset();
}

std::string canonical_document_path(platform::FileSystem& files, const std::string& path) {
  if (auto whole = files.canonical(path)) return *whole;
  auto name = path_file_name(path);
  auto parent = path_parent(path);
  // For a bare name the parent is empty and the current folder is resolved instead.
  if (name && parent && *name != "." && *name != "..") {
    if (auto folder = files.canonical(parent->empty() ? "." : *parent)) return path_join(*folder, *name);
  }
  return path;
}

std::string document_tag(std::string_view key_path) {
  std::string message(key_path);
  // Part of the hashed message: processes that disagreed on it would use different lock files and
  // not exclude each other.
  message.push_back('\xFF');
  std::uint64_t hash = siphash13(message);
  static constexpr char hex[] = "0123456789abcdef";
  std::string tag(16, '0');
  // Fills from the right, four bits at a time, so leading zeros stay: 0x2f gives fourteen zeros
  // and "2f".
  for (int i = 15; i >= 0; --i, hash >>= 4) tag[static_cast<std::size_t>(i)] = hex[hash & 15];
  return tag;
}

DocumentKey document_key(platform::FileSystem& files, const std::string& path) {
  std::string canonical = canonical_document_path(files, path);
  std::string key_path;
  // The key changes once a new file exists, from its path to its inode, which is why a save takes
  // the lock anew afterwards.
  if (auto info = files.stat(canonical); info && !info->is_directory)
    key_path = "inode " + std::to_string(info->device) + ":" + std::to_string(info->inode);
  else
    key_path = utf8_lossy(files.comparable(canonical));
  return {key_path, document_tag(key_path)};
}

std::string lock_file_name(const std::string& tag) { return "KorvelMindmapProject_" + tag + ".lock"; }
std::string marker_file_name(const std::string& tag) { return "kmind-open-" + tag + ".window"; }

std::optional<LockMarker> parse_lock_marker(std::string_view text) {
  std::string_view lines[3];
  std::size_t count = 0;
  while (count < 3 && !text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a "\r" before a line feed is dropped; on a last line without one it stays part of the
    // key path.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines[count++] = line;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  // "12\n34\n" has two lines, so a marker without its key path is refused.
  if (count < 3) return std::nullopt;
  LockMarker marker;
  if (!parse_number(lines[0], marker.process_id) || !parse_number(lines[1], marker.window)) return std::nullopt;
  marker.key_path = std::string(lines[2]);
  return marker;
}

std::string format_lock_marker(const LockMarker& marker) {
  return std::to_string(marker.process_id) + "\n" + std::to_string(marker.window) + "\n" + marker.key_path;
}

Result<DocumentLock> acquire_document_lock(LockServices services, const std::string& path, bool reach_holder) {
  DocumentKey key = document_key(services.files, path);
  auto folder = services.locks.private_folder();
  if (!folder) return Error{kLockUnavailable};
  auto handle = services.locks.try_lock(path_join(*folder, lock_file_name(key.tag)));
  // No result means locking itself failed; an empty handle in a good result means somebody else
  // holds the lock.
  if (!handle) return Error{kLockUnavailable};
  std::string marker_path = path_join(*folder, marker_file_name(key.tag));
  if (*handle)
    return DocumentLock(canonical_document_path(services.files, path), marker_path, std::move(*handle), key.tag);
  if (!reach_holder) return Error{kLockInUse};

  for (int attempt = 0; attempt < kMarkerAttempts; ++attempt) {
    auto text = services.files.read_regular_file(marker_path, kMarkerReadLimit);
    std::optional<LockMarker> marker;
    if (text && is_valid_utf8(*text)) marker = parse_lock_marker(*text);
    // The holder locks first and writes its marker afterwards, so the text may be missing,
    // incomplete or left by an earlier holder. Only a matching key ends the wait.
    if (marker && marker->key_path == key.key_path) {
      // The window must still belong to the recorded process, or a stale marker could raise a
      // stranger's window.
      if (services.windows.is_live_window_of(marker->window, marker->process_id))
        services.windows.show_maximized_and_activate(marker->window);
      break;
    }
    services.locks.pause_ms(kMarkerPauseMs);
  }
  return Error{kLockInUse};
}

Status write_lock_marker(LockServices services, const DocumentLock& lock, platform::Window& window) {
  auto handle = window.native_handle();
  if (!handle) return Error{handle.error()};
  // The key is worked out as in acquire_document_lock, so a waiting process can compare it with
  // its own.
  LockMarker marker{services.locks.process_id(), *handle, document_key(services.files, lock.document_path()).key_path};
  return services.files.write_plain(lock.marker_path(), format_lock_marker(marker));
}

bool is_same_document(platform::FileSystem& files, const std::string& a, const std::string& b) {
  std::string first = canonical_document_path(files, a);
  std::string second = canonical_document_path(files, b);
  // Equal paths are enough even when no file exists yet; the identity test below also finds hard
  // links, but needs two files that can be looked up.
  if (files.comparable(utf8_lossy(first)) == files.comparable(utf8_lossy(second))) return true;
  auto one = files.stat(first);
  auto other = files.stat(second);
  return one && other && !one->is_directory && one->device == other->device && one->inode == other->inode;
}

}  // namespace korvel
