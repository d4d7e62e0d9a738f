#include "platform/gtk/document_handoff.h"

#include <sys/mman.h>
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
  // The sender's own pages, mapped in one step: a picture's pixels are encoded from here
  // rather than copied into fresh memory first. The seals keep them as they are.
  std::shared_ptr<const std::uint8_t> map() const override {
    if (size_ == 0 || size_ > SIZE_MAX) return nullptr;
    const auto length = static_cast<std::size_t>(size_);
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_, 0);
    if (mapped == MAP_FAILED) return nullptr;
    return std::shared_ptr<const std::uint8_t>(static_cast<const std::uint8_t*>(mapped),
                                               [length](const std::uint8_t* at) { ::munmap(const_cast<std::uint8_t*>(at), length); });
  }

 private:
  int fd_;
  std::uint64_t size_;
};

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

Error copy_failed() { return Error{std::string("the document could not be handed over: ") + std::strerror(errno)}; }

}  // namespace

Result<int> sealed_copy_of(const HeldText& text, std::uint64_t limit) {
  if (text.size() > limit) return Error{"the document is larger than a document can be"};
  int fd = ::memfd_create("kmind-opened", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return copy_failed();
  bool ok = true;
  if (text.file) {
    // Piece by piece: a held file (a save's sealed file) is never read whole into memory.
    Status read = platform::read_in_pieces(*text.file, std::size_t{4} << 20, [&](std::span<const std::uint8_t> piece) {
      return write_all(fd, piece.data(), piece.size()) ? ok_status() : Status(Error{"write"});
    });
    ok = read.ok();
  } else {
    ok = write_all(fd, reinterpret_cast<const std::uint8_t*>(text.view.data()), text.view.size());
  }
  if (ok) ok = ::fcntl(fd, F_ADD_SEALS, kHandOffSeals) == 0;
  if (!ok) {
    Error error = copy_failed();
    ::close(fd);
    return error;
  }
  return fd;
}

Result<std::string> take_sealed_document(int fd, std::uint64_t declared_size, BlobStore& blobs,
                                         std::uint64_t limit) {
  if (const char* refusal = sealed_file_refusal(fd, declared_size, limit)) return Error{refusal};
  const std::uint64_t size = declared_size;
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
