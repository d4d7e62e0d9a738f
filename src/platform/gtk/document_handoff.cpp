#include "platform/gtk/document_handoff.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvel::platform::gtk {

Result<std::string> take_sealed_document(int fd, std::uint64_t declared_size, BlobStore& blobs,
                                         std::uint64_t limit) {
  // Without these seals the sender could still change the bytes while they are read.
  constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kNeeded) != kNeeded) return Error{"the document was not handed over sealed"};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return Error{"the document was not handed over as a file"};
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size != declared_size) return Error{"the document's size is not the one announced"};
  if (size > limit) return Error{"the document is larger than a document can be"};
  if (size == 0) return blobs.put_text("");
  // Mapped, not copied: the seals keep the bytes as they are while the save writes them.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (mapped == MAP_FAILED) return Error{std::string("the document could not be read: ") + std::strerror(errno)};
  std::shared_ptr<const void> owner(mapped, [size](const void* at) { ::munmap(const_cast<void*>(at), size); });
  return blobs.put_held(HeldText{std::move(owner), std::string_view(static_cast<const char*>(mapped), size)});
}

}  // namespace korvel::platform::gtk
