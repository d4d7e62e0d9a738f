#pragma once

// A document's bytes handed between the web process and the UI process in a sealed memory
// file (see web_extension.cpp): a save's from the page, an opened document's to it. Both
// halves share these names; the steps are plain POSIX so that they are tested without a
// web view.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "host/blob_store.h"
#include "host/result.h"

namespace korvel::platform::gtk {

inline constexpr const char* kHandOffMessage = "korvel.document";
// The page asks for the bytes of an answer's {"$text": id} or {"$blob": id} by this message.
inline constexpr const char* kTakeMessage = "korvel.take";
// Such bytes are at most a document or an export, as a request body is.
inline constexpr std::uint64_t kTakeLimit = std::uint64_t{160} << 20;
inline constexpr std::uint64_t kHandOffLimit = std::uint64_t{128} << 20;
// Once these are set nobody, the sender included, can change the bytes or their length.
inline constexpr int kHandOffSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// Null when `fd` is a memory file sealed against change whose size is `declared_size` and
// at most `limit`; else why it is refused. The receiving side of either direction asks.
inline const char* sealed_file_refusal(int fd, std::uint64_t declared_size, std::uint64_t limit) {
  // Without these seals the sender could still change the bytes while they are read.
  constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kNeeded) != kNeeded) return "the document was not handed over sealed";
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return "the document was not handed over as a file";
  if (static_cast<std::uint64_t>(info.st_size) != declared_size) return "the document's size is not the one announced";
  if (declared_size > limit) return "the document is larger than a document can be";
  return nullptr;
}

// A new memory file holding the text's bytes, sealed with kHandOffSeals; the descriptor is
// the caller's. Refuses a text larger than the limit.
Result<int> sealed_copy_of(const HeldText& text, std::uint64_t limit = kHandOffLimit);

// Reads the bytes of a memory file that the sender sealed against change and puts them into
// `blobs` as a text; answers their id. Refuses a descriptor that is not sealed, whose size
// is not `declared_size`, or larger than the limit. The descriptor stays the caller's.
Result<std::string> take_sealed_document(int fd, std::uint64_t declared_size, BlobStore& blobs,
                                         std::uint64_t limit = kHandOffLimit);

}  // namespace korvel::platform::gtk
