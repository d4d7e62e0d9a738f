/*
 * Carries out file reading, writing, copying, renaming and link resolving as direct system calls,
 * and reports most failures as errors built from errno. Descriptors have a single owner: a scoped
 * holder within one call, or the writable file handed to the caller. Loops around read and write
 * absorb interrupted calls, and the write loops also absorb short writes. Data and names become
 * durable separately, so a lasting replacement syncs the written file, renames it over the old
 * one, then syncs the folder. An old file can be held open across that rename, which moves the
 * freeing of its storage to another thread.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/posix/posix.h"

namespace korvel::platform::posix {
namespace {

// In the return statements below, the error is built from errno before any Fd destructor runs, so
// that close cannot change the code reported.
Error os_error(int error) { return Error{os_error_text(error)}; }

// Closes the descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor to a new owner; the -1 left behind keeps the destructor from closing it
  // too.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.is_directory = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: mode
  // 0100644 becomes 0644.
  info.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  info.group = static_cast<std::uint32_t>(st.st_gid);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  return info;
}

// Owns its descriptor. The destructor closes it silently, so a caller that must learn of a close
// error calls close() first.
class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // One write may take only part of the data: if 65,536 of 100,000 bytes go out, the next round
  // starts there with 34,464 left. After an error, the bytes already written stay in the file.
  Status write_all(std::span<const std::uint8_t> bytes) override {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, at, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      at += n;
      left -= static_cast<std::size_t>(n);
    }
    return ok_status();
  }
  Status set_permissions(std::uint32_t permissions) override {
    if (::fchmod(fd_, static_cast<mode_t>(permissions)) != 0) return os_error(errno);
    return ok_status();
  }
  Status set_owner(std::uint32_t owner, std::uint32_t group) override {
    if (::fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) return os_error(errno);
    return ok_status();
  }
  Status sync() override {
    if (::fsync(fd_) != 0) return os_error(errno);
    return ok_status();
  }
  Status close() override {
    int fd = fd_;
    // Cleared before closing because Linux frees the number even when close fails; closing it
    // again could hit a file another thread has just opened. A second call thus does nothing and
    // succeeds.
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return os_error(errno);
    return ok_status();
  }

 private:
  int fd_;
};

}  // namespace

std::string os_error_text(int error) {
  char buffer[256];
  // The GNU form answers a pointer that need not be the buffer.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return std::string(text ? text : "Unknown error") + " (os error " + std::to_string(error) + ")";
}

Result<FileInfo> PosixFileSystem::stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  return info_of(st);
}

// Looks at the entry itself, so a link whose target is missing still counts as existing.
bool PosixFileSystem::entry_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

Result<std::string> PosixFileSystem::read_regular_file(const std::string& path, std::uint64_t limit) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer; the kind is checked on the
  // open descriptor, so a file swapped after an earlier stat cannot slip through.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return os_error(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error{"不是普通文件，无法打开"};
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  std::string out;
  // Reads at most one byte past the limit, which lets the caller detect an oversized file: with a
  // limit of 10, a 25-byte file yields 11 bytes and a 10-byte file yields 10.
  std::uint64_t cap = limit + 1;
  std::uint64_t expected = static_cast<std::uint64_t>(st.st_size);
  // The size is only a hint for the allocation; the loop reads on to the end or the cap, even if
  // the file has since grown.
  out.reserve(static_cast<std::size_t>(expected < cap ? expected : cap));
  char buffer[1 << 16];
  while (out.size() < cap) {
    std::uint64_t want = cap - out.size();
    if (want > sizeof buffer) want = sizeof buffer;
    ssize_t n = ::read(fd.get(), buffer, static_cast<std::size_t>(want));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Every part of the path must exist, or this fails. The returned buffer comes from malloc, hence
// the free.
Result<std::string> PosixFileSystem::canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return os_error(errno);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// Follows links in the last component only, unlike canonical(), and succeeds with the path reached
// even if nothing exists there.
Result<std::string> PosixFileSystem::final_target(const std::string& path) {
  std::string at = path;
  // The same bound the system puts on links followed while resolving one path.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    // A link's size is normally the length of its target, but links under /proc may report 0, so
    // those get the longest path length.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return os_error(errno);
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) return os_error(ENOENT);
    if (target.front() != '/') {
      // A relative target counts from the link's own folder: "docs/link" pointing to "../x"
      // becomes "docs/../x".
      std::size_t slash = at.rfind('/');
      if (slash != std::string::npos) target = at.substr(0, slash + 1) + target;
    }
    at = std::move(target);
  }
  return os_error(ELOOP);
}

// An empty name means the current folder. A folder that cannot be opened gives the same empty list
// as one without entries.
std::vector<std::string> PosixFileSystem::list_names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

bool PosixFileSystem::is_plain_file(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Never creates a file, and refuses a link as the last component. The old content is gone once
// this succeeds, while owner and permissions stay.
Result<std::unique_ptr<WritableFile>> PosixFileSystem::open_truncating(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return os_error(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = errno ? errno : EINVAL;
    ::close(fd);
    return os_error(error);
  }
  return std::unique_ptr<WritableFile>(std::make_unique<PosixWritableFile>(fd));
}

// The target must not exist yet. It gets mode 0600 at most, not the source's permissions, and its
// content is synced before success is reported; its name needs sync_folder().
Status PosixFileSystem::copy_to_new(const std::string& from, const std::string& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) return os_error(errno);
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) return os_error(errno);
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      done += w;
    }
  }
  if (::fsync(out.get()) != 0) return os_error(errno);
  return ok_status();
}

// O_EXCL makes the existence check and the creation one step, so an existing entry, even a
// dangling link, fails with EEXIST. The umask narrows 0666.
Result<std::unique_ptr<WritableFile>> PosixFileSystem::create_new(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return os_error(errno);
  return std::unique_ptr<WritableFile>(std::make_unique<PosixWritableFile>(fd));
}

// The switch is atomic within one file system; across two it fails with EXDEV and nothing is
// moved.
Status PosixFileSystem::rename_replacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return ok_status();
}

Status PosixFileSystem::remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return os_error(errno);
  return ok_status();
}

Status PosixFileSystem::sync_folder(const std::string& folder) {
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  if (::fsync(fd.get()) != 0) return os_error(errno);
  return ok_status();
}

// Takes over the descriptor. If no thread can be started, it is closed on the caller's thread
// instead.
void close_later(int fd) {
  if (fd < 0) return;
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
}

// Keeps the old file's storage alive after its name is replaced or removed; dropping the last copy
// of the result closes it through close_later(). Null means there was no regular file to hold.
std::shared_ptr<void> PosixFileSystem::set_aside(const std::string& path) {
  // Non-blocking: a FIFO put in the file's place must not hold the save up.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Dirty pages are only queued for writing, never lost.
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
  auto* held = new int(fd.release());
  return std::shared_ptr<void>(held, [](int* at) {
    close_later(*at);
    delete at;
  });
}

// Overwrites in place without syncing; 0600 applies only when the file is created here.
Status PosixFileSystem::write_plain(const std::string& path, const std::string& text) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return os_error(errno);
  PosixWritableFile file(fd.release());
  Status written = file.write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  // Closes even after a failed write, whose error then takes precedence.
  Status closed = file.close();
  return written ? closed : written;
}

}  // namespace korvel::platform::posix
