#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/desktop_system.h"
#include "platform/posix/posix.h"

namespace korvel::platform {
namespace {

Error os_error(int error) { return Error{posix::os_error_text(error)}; }

// Folders that only the system's packages fill; never the user's PATH.
constexpr const char* kSystemProgramFolders[] = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};

class Dir {
 public:
  explicit Dir(DIR* dir) : dir_(dir) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (dir_) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class PosixDesktopSystem final : public DesktopSystem {
 public:
  std::uint32_t process_id() override { return static_cast<std::uint32_t>(::getpid()); }

  Result<std::vector<std::string>> list_folder(const std::string& path) override {
    Dir dir(::opendir(path.c_str()));
    if (!dir.get()) return os_error(errno);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
      errno = 0;
    }
    if (errno != 0) return os_error(errno);
    return names;
  }

  Status create_folders(const std::string& path) override {
    if (path.empty()) return os_error(ENOENT);
    for (std::size_t at = 1;; ++at) {
      at = path.find('/', at);
      std::string part = path.substr(0, at);
      // The XDG rule for folders an application creates: private to the user.
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
      if (at == std::string::npos) break;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return os_error(errno);
    if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
    return ok_status();
  }

  std::optional<std::string> find_system_program(const std::string& name) override {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    for (const char* folder : kSystemProgramFolders) {
      std::string path = std::string(folder) + "/" + name;
      struct stat st;
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
  }

  Status run_and_wait(const std::string& program, const std::vector<std::string>& args) override {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // A fixed environment: nothing of ours reaches the helper, and the process
    // environment is not read on this thread.
    char path_variable[] = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
    char* envp[] = {path_variable, nullptr};

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    // Descriptors the toolkit left inheritable must not reach the helper.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp);
    if (rc != 0) return os_error(rc);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return os_error(errno);
    }
    return ok_status();
  }

  std::optional<std::vector<ProcessFacts>> processes() override {
    Dir proc(::opendir("/proc"));
    if (!proc.get()) return std::nullopt;
    std::vector<ProcessFacts> out;
    errno = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
      const char* name = entry->d_name;
      if (*name < '0' || *name > '9') continue;
      if (auto facts = process_facts(std::string("/proc/") + name)) out.push_back(std::move(*facts));
      errno = 0;
    }
    if (errno != 0) return std::nullopt;
    return out;
  }

  std::optional<std::uint32_t> user_id() override { return static_cast<std::uint32_t>(::geteuid()); }

 private:
  // Each process's executable is the file its exe link leads to. Another user's process
  // refuses the link (EACCES, unless we are root), but its comm and cmdline can still be
  // read; a kernel thread, or a process that has just ended, has no executable at all.
  static std::optional<ProcessFacts> process_facts(const std::string& folder) {
    ProcessFacts facts;
    struct stat program;
    if (::stat((folder + "/exe").c_str(), &program) == 0) {
      facts.program = ProcessFacts::Program{static_cast<std::uint64_t>(program.st_dev),
                                            static_cast<std::uint64_t>(program.st_ino)};
      return facts;
    }
    if (errno == ENOENT || errno == ESRCH) return std::nullopt;
    facts.name = first_line(folder + "/comm");
    // The kernel keeps the start of the name it was started by, at most 15 bytes
    // (TASK_COMM_LEN in linux/sched.h, less its terminating zero).
    facts.name_is_cut = facts.name.size() == 15;
    facts.command = first_line(folder + "/cmdline");
    return facts;
  }

  // Up to the first line feed or zero byte: comm ends in a line feed, cmdline's words in
  // zeros. Nothing when that end is not within the first 4,096 bytes (no path the kernel
  // starts a program by is longer, PATH_MAX in linux/limits.h): a word cut short is not it.
  static std::string first_line(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[4096];
    ssize_t n;
    do n = ::read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return {};
    std::string_view text(buffer, static_cast<std::size_t>(n));
    std::size_t end = text.find_first_of(std::string_view("\n\0", 2));
    if (end == std::string_view::npos && text.size() == sizeof buffer) return {};
    return std::string(text.substr(0, end));
  }
};

}  // namespace

DesktopSystem& desktop_system() {
  static PosixDesktopSystem system;
  return system;
}

std::optional<std::string> running_program_path() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string executable_suffix() { return ""; }

void lower_current_thread_priority() {
  // On Linux both the nice value and the I/O priority belong to the thread, and children
  // inherit them. Best effort at its lowest level (linux/ioprio.h: class 2, level 7), not
  // the idle class, which a disk that is never quiet would starve.
  pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), 19);
  constexpr int kWhoProcess = 1, kClassBestEffort = 2, kClassShift = 13, kLowestLevel = 7;
  (void)::syscall(SYS_ioprio_set, kWhoProcess, thread, (kClassBestEffort << kClassShift) | kLowestLevel);
}

}  // namespace korvel::platform
