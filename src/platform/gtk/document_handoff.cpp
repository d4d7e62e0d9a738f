#include "platform/gtk/document_handoff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/posix.h"

namespace korvel::platform::gtk {
namespace {

class SealedFile final : public HeldFile {
 public:
  SealedFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  SealedFile(const SealedFile&) = delete;
  SealedFile& operator=(const SealedFile&) = delete;
  ~SealedFile() override { posix::close_later(fd_); }
  std::uint64_t size() const override { return size_; }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    for (;;) {
      ssize_t n = ::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return Error{std::string("the document could not be read: ") + std::strerror(errno)};
    }
  }

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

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
  // Kept as the file, not mapped: the seals keep the bytes as they are while the save
  // reads them, and reading them costs less than touching a fresh mapping of them.
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return Error{std::string("the document could not be read: ") + std::strerror(errno)};
  HeldText held;
  held.file = std::make_shared<const SealedFile>(own, size);
  return blobs.put_held(std::move(held));
}

}  // namespace korvel::platform::gtk
