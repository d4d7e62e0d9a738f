#pragma once

// A document's bytes handed from the web process to the UI process in a sealed memory file
// (see web_extension.cpp). Both halves share these names; the receiving step is plain POSIX
// so that it is tested without a web view.
#include <fcntl.h>

#include <cstdint>
#include <string>

#include "host/blob_store.h"
#include "host/result.h"

namespace korvel::platform::gtk {

inline constexpr const char* kHandOffMessage = "korvel.document";
inline constexpr std::uint64_t kHandOffLimit = std::uint64_t{128} << 20;
// Once these are set nobody, the sender included, can change the bytes or their length.
inline constexpr int kHandOffSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// Reads the bytes of a memory file that the sender sealed against change and puts them into
// `blobs` as a text; answers their id. Refuses a descriptor that is not sealed, whose size
// is not `declared_size`, or larger than the limit. The descriptor stays the caller's.
Result<std::string> take_sealed_document(int fd, std::uint64_t declared_size, BlobStore& blobs,
                                         std::uint64_t limit = kHandOffLimit);

}  // namespace korvel::platform::gtk
