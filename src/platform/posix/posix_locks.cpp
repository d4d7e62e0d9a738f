#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/posix/posix.h"

namespace korvel::platform::posix {
namespace {

// The lock lives as long as the descriptor. The file is removed while still locked, so a
// process that opened it meanwhile notices (its file is no longer the one under the name)
// and opens again; a lock file is therefore never left behind by a clean release.
class FlockHandle final : public LockHandle {
 public:
  FlockHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FlockHandle() override {
    ::unlink(path_.c_str());
    ::close(fd_);
  }

 private:
  int fd_;
  std::string path_;
};

bool is_private_folder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

std::optional<std::string> make_private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!is_private_folder(path)) return std::nullopt;
  return path;
}

bool usable_base(const char* value) {
  struct stat st;
  return value && *value == '/' && ::stat(value, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::string> PosixLockSystem::private_folder() {
  // The runtime folder is the user's own (0700, removed at logout). A shared temporary
  // folder is not, so a folder of our own is made there and checked before it is used.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (usable_base(runtime)) {
    if (auto folder = make_private_folder(std::string(runtime) + "/kmind")) return *folder;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = usable_base(tmp) ? tmp : "/tmp";
  if (auto folder = make_private_folder(base + "/kmind-" + std::to_string(::geteuid()))) return *folder;
  return Error{"no private folder for document locks"};
}

Result<std::unique_ptr<LockHandle>> PosixLockSystem::try_lock(const std::string& lock_path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Close-on-exec: a child started later must not keep the document locked.
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Error{os_error_text(errno)};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return std::unique_ptr<LockHandle>();
      if (error == EINTR) continue;
      return Error{os_error_text(error)};
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(lock_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return std::unique_ptr<LockHandle>(std::make_unique<FlockHandle>(fd, lock_path));
    ::close(fd);  // the previous holder removed it meanwhile: take the new one
  }
  return Error{"the lock file keeps changing"};
}

std::uint32_t PosixLockSystem::process_id() { return static_cast<std::uint32_t>(::getpid()); }

void PosixLockSystem::pause_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace korvel::platform::posix
