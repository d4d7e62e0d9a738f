#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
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

// Ours, a real folder (not a link), and only we may enter it. A folder of ours with a wider
// mode is narrowed; one that is not ours, a link or a file is never used.
bool claim_private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0;
}

// Every folder of the path made as needed, new ones private.
bool make_folders(const std::string& path) {
  for (std::size_t at = 1; at != std::string::npos;) {
    at = path.find('/', at + 1);
    std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool usable_base(const std::string& value) {
  struct stat st;
  return !value.empty() && value.front() == '/' && ::stat(value.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

LockFolderPlaces LockFolderPlaces::from_environment() {
  LockFolderPlaces places;
  places.runtime = env_or_empty("XDG_RUNTIME_DIR");
  std::string tmp = env_or_empty("TMPDIR");
  places.temporary = usable_base(tmp) ? tmp : "/tmp";
  places.cache = env_or_empty("XDG_CACHE_HOME");
  if (places.cache.empty() || places.cache.front() != '/') {
    std::string home = env_or_empty("HOME");
    places.cache = home.empty() ? "" : home + "/.cache";
  }
  return places;
}

Result<std::string> PosixLockSystem::private_folder() {
  // The runtime folder is the user's own (0700, removed at logout). A shared temporary
  // folder is not: a folder of our own is made there; when another user took its name
  // first, or it is a link or a file, a private folder in the user's cache folder serves.
  if (usable_base(places_.runtime)) {
    std::string folder = places_.runtime + "/kmind";
    if (claim_private_folder(folder)) return folder;
  }
  std::string shared = places_.temporary + "/kmind-" + std::to_string(::geteuid());
  if (claim_private_folder(shared)) return shared;
  if (!places_.cache.empty() && places_.cache.front() == '/' && make_folders(places_.cache)) {
    std::string folder = places_.cache + "/kmind-locks";
    if (claim_private_folder(folder)) return folder;
  }
  return Error{"no private folder for document locks: " + shared + " is not this user's own folder"};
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
