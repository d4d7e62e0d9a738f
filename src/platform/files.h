#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/result.h"

namespace korvel::platform {

struct FileInfo {
  bool is_directory = false;
  bool is_regular = false;
  std::uint64_t size = 0;
  std::uint32_t permissions = 0;  // the mode's permission bits
  // Who owns the file, and which file it is: two names of one file share device and inode.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 1;  // names the file has (hard links)
};

// Bytes kept in a file rather than in memory (a document handed over in a sealed memory
// file), read in pieces: a large mapping is slower to touch than the same bytes read.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
  virtual std::uint64_t size() const = 0;
  // Reads from `offset` into `into`; answers the count, 0 only at the end. Two threads may
  // read at once.
  virtual Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;
  // All size() bytes in memory, read-only, for as long as the answer is kept; null where the
  // file cannot be mapped (then read it).
  virtual std::shared_ptr<const std::uint8_t> map() const { return nullptr; }
};

// Fills `into` from `offset` (short only at the end of the file).
inline Result<std::size_t> read_full(const HeldFile& file, std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    auto got = file.read_at(offset + done, into.subspan(done));
    if (!got) return Error{got.error()};
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

// Reads `file` from the start in pieces of at most `piece` bytes, each given to `take` (the
// span is valid during the call only); stops at the first failure, a short file included.
template <typename Take>
Status read_in_pieces(const HeldFile& file, std::size_t piece, Take&& take) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(piece, file.size())));
  for (std::uint64_t at = 0; at < file.size();) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), file.size() - at));
    auto got = read_full(file, at, {buffer.data(), want});
    if (!got) return Error{got.error()};
    if (*got == 0) return Error{"the held bytes ended early"};
    if (Status taken = take(std::span<const std::uint8_t>(buffer.data(), *got)); !taken) return taken;
    at += *got;
  }
  return ok_status();
}

// A file created for writing; closing it is explicit so that its failure is seen.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  WritableFile() = default;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  virtual Status write_all(std::span<const std::uint8_t> bytes) = 0;
  virtual Status set_permissions(std::uint32_t permissions) = 0;
  // Gives the file the owner and group; fails where the system does not allow it.
  virtual Status set_owner(std::uint32_t owner, std::uint32_t group) = 0;
  // Flushes the content to the storage device.
  virtual Status sync() = 0;
  virtual Status close() = 0;
};

// The file-system calls the document logic needs. Errors carry the system's text
// followed by " (os error N)".
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Links followed.
  virtual Result<FileInfo> stat(const std::string& path) = 0;
  // True when anything, a dangling link included, exists under the name.
  virtual bool entry_exists(const std::string& path) = 0;
  // Reads a regular file whole, but never more than limit + 1 bytes; anything else (a
  // folder, a FIFO, a device) is refused before a byte is read.
  virtual Result<std::string> read_regular_file(const std::string& path, std::uint64_t limit) = 0;
  // The absolute path with every link resolved; fails for a path that does not exist.
  virtual Result<std::string> canonical(const std::string& path) = 0;
  // The form in which two canonical paths are compared: file names on this system are
  // case-sensitive, so nothing is folded here.
  virtual std::string comparable(std::string canonical_path) const = 0;
  // Follows symbolic links of the final name (not of the folders): the path of the entry
  // a write must replace so that a link stays a link. The path itself when it is no link.
  virtual Result<std::string> final_target(const std::string& path) = 0;
  // The names in a folder ("." and ".." left out); empty when it cannot be listed.
  virtual std::vector<std::string> list_names(const std::string& folder) = 0;
  // True when the name is a regular file itself (not a link to one).
  virtual bool is_plain_file(const std::string& path) = 0;
  // Fails when anything exists under the name.
  virtual Result<std::unique_ptr<WritableFile>> create_new(const std::string& path) = 0;
  // Opens an existing regular file for writing over its content (emptied first).
  virtual Result<std::unique_ptr<WritableFile>> open_truncating(const std::string& path) = 0;
  // Copies a file's content into a new file (which must not exist), flushed to the device.
  virtual Status copy_to_new(const std::string& from, const std::string& to) = 0;
  // Replaces an existing destination in one step.
  virtual Status rename_replacing(const std::string& from, const std::string& to) = 0;
  virtual Status remove_file(const std::string& path) = 0;
  // Makes a rename inside the folder durable.
  virtual Status sync_folder(const std::string& folder) = 0;
  // The file is about to be replaced. Its cached pages are of no further use: dropped
  // first, they are the memory the new content is written into (where fresh memory is slow
  // to come by, a virtual machine's, that is most of the cost of a large write). The answer
  // keeps the file open, so the rename that replaces it does not wait while its storage is
  // freed: that happens once the answer goes, away from the caller's thread.
  virtual std::shared_ptr<void> set_aside(const std::string& path) {
    (void)path;
    return nullptr;
  }
  // Creates or truncates the file and writes the text in one plain write.
  virtual Status write_plain(const std::string& path, const std::string& text) = 0;
};

}  // namespace korvel::platform
