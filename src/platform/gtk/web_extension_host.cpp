// The UI process's half of the document hand-off: finds (or writes out) the web process
// helper, gives it this run's token, and takes the sealed memory files it sends. Without
// the helper the page sends documents the slower way, so every failure here only logs.
#include <dirent.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/embedded_files.h"
#include "platform/gtk/document_handoff.h"
#include "platform/gtk/web_shell.h"
#include "platform/posix/posix.h"

namespace korvel {
// Generated at build time from the helper library (beside the program it is also a file).
std::span<const EmbeddedFile> embedded_web_extension_files();
}  // namespace korvel

namespace korvel::platform::gtk {
namespace {

constexpr const char* kFolderName = "kmind-web-extension";
constexpr const char* kFileName = "libkmind-web-extension.so";

std::optional<std::string> executable_folder() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::nullopt;
  std::string text(path, static_cast<std::size_t>(n));
  auto slash = text.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return text.substr(0, slash);
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool holds_exactly(const std::string& path, const std::string& bytes) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!is_regular_file(path) || !g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return false;
  bool same = length == bytes.size() && std::memcmp(contents, bytes.data(), length) == 0;
  g_free(contents);
  return same;
}

// A folder of our own inside the private folder: made 0700, never a link or another's.
bool own_folder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  return (info.st_mode & 0777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

bool write_new_file(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// The embedded copy, written into the private folder (under a name made from its bytes, so
// two versions of the program running at once do not replace each other's).
std::optional<std::string> written_out_folder() {
  const EmbeddedFile* file = find_embedded_file(embedded_web_extension_files(), kFileName);
  auto bytes = file ? inflate_embedded_file(*file) : std::nullopt;
  if (!bytes) return std::nullopt;
  auto base = posix::PosixLockSystem().private_folder();
  if (!base) return std::nullopt;
  char stamp[17];
  g_snprintf(stamp, sizeof stamp, "%016zx", std::hash<std::string>{}(*bytes));
  std::string folder = *base + "/web-extension-" + stamp;
  if (!own_folder(folder)) return std::nullopt;
  std::string target = folder + "/" + kFileName;
  if (holds_exactly(target, *bytes)) return folder;
  std::string temporary = folder + "/.incoming-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (!write_new_file(temporary, *bytes) || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  return folder;
}

// Closes the descriptor it holds.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool trusted_owner(const struct stat& info) { return info.st_uid == ::geteuid() || info.st_uid == 0; }
bool others_may_write(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The folder holds exactly one entry, the helper (the engine loads every library it finds).
bool holds_only_the_helper(int folder) {
  int copy = ::dup(folder);
  if (copy < 0) return false;
  DIR* listing = ::fdopendir(copy);
  if (!listing) {
    ::close(copy);
    return false;
  }
  bool only = true, found = false;
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name == kFileName) found = true;
    else only = false;
  }
  ::closedir(listing);
  return only && found;
}

// The helper folder beside the program, when nobody but this user or root can change what
// it holds: the folder, the helper and every folder above them belong to one of the two, and
// no one else may write to the program's folder or the helper's. Higher up a shared folder
// (such as /tmp) is allowed when it is sticky, since then others cannot rename what is ours
// inside it. The walk goes down by descriptors, so what is checked is what the path names.
bool trusted_beside_folder(const std::string& folder) {
  Descriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (current.get() < 0 || ::fstat(current.get(), &info) != 0 || !trusted_owner(info)) return false;
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < folder.size();) {
    std::size_t slash = folder.find('/', at);
    if (slash == std::string::npos) slash = folder.size();
    if (slash > at) parts.push_back(folder.substr(at, slash - at));
    at = slash + 1;
  }
  if (parts.size() < 2) return false;
  if (others_may_write(info) && !(info.st_mode & S_ISVTX)) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "." || parts[i] == "..") return false;
    current.reset(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (current.get() < 0 || ::fstat(current.get(), &info) != 0 || !S_ISDIR(info.st_mode) || !trusted_owner(info))
      return false;
    bool program_or_helper_folder = i + 2 >= parts.size();
    if (others_may_write(info) && (program_or_helper_folder || !(info.st_mode & S_ISVTX))) return false;
  }
  Descriptor helper(::openat(current.get(), kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (helper.get() < 0 || ::fstat(helper.get(), &info) != 0 || !S_ISREG(info.st_mode) || !trusted_owner(info) ||
      others_may_write(info))
    return false;
  return holds_only_the_helper(current.get());
}

std::optional<std::string> extension_folder() {
  std::string mode;
#ifdef KMIND_ALLOW_AUTOMATION
  // Test build: "off" runs without the helper, "embedded" ignores the copy beside the program.
  if (const char* value = g_getenv("KMIND_TEST_WEB_EXTENSION")) mode = value;
#endif
  if (mode == "off") return std::nullopt;
  if (mode != "embedded") {
    if (auto folder = executable_folder()) {
      std::string beside = *folder + "/" + kFolderName;
      if (trusted_beside_folder(beside)) return beside;
    }
  }
  return written_out_folder();
}

void initialize_extensions(WebKitWebContext* context, gpointer data) {
  auto* shell = static_cast<WebShell*>(data);
  auto folder = extension_folder();
  if (!folder) {
    g_warning("the document hand-off helper is not available; documents are saved the slower way");
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, folder->c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(shell->token.c_str()));
}

void answer(WebKitUserMessage* message, bool ok, const std::string& text) {
  webkit_user_message_send_reply(message, webkit_user_message_new(kHandOffMessage, g_variant_new("(bs)", ok, text.c_str())));
}

void answer_take(WebKitUserMessage* message, const std::string& refusal, guint64 size = 0, GUnixFDList* fds = nullptr) {
  GVariant* params = g_variant_new("(bts)", refusal.empty(), size, refusal.c_str());
  webkit_user_message_send_reply(message, fds ? webkit_user_message_new_with_fd_list(kTakeMessage, params, fds)
                                              : webkit_user_message_new(kTakeMessage, params));
}

// The page takes the bytes of an answer ({"$text": id} or {"$blob": id}) in a sealed memory
// file of their own: one step, where a script reply or a response body comes in pieces.
void on_take(WebKitWebView* view, WebKitUserMessage* message, WebShell& shell) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)")) || !is_app_uri(webkit_web_view_get_uri(view))) {
    answer_take(message, "the caller is not the app's page");
    return;
  }
  const char* token = nullptr;
  const char* id = nullptr;
  g_variant_get(params, "(&s&s)", &token, &id);
  if (shell.token.empty() || shell.token != token || !shell.hooks.blobs) {
    answer_take(message, "the caller is not the app's page");
    return;
  }
  gint64 start = g_get_monotonic_time();
  auto held = shell.hooks.blobs->take_held(id);
  if (!held) {
    answer_take(message, "no such bytes");
    return;
  }
  auto fd = sealed_copy_of(*held, kTakeLimit);
  if (!fd) {
    answer_take(message, fd.error());
    return;
  }
#ifdef KMIND_ALLOW_AUTOMATION
  // For the open benchmark: how long the copy into shared memory took on this side.
  if (const char* log = g_getenv("KMIND_OPEN_TIMES")) {
    if (FILE* out = std::fopen(log, "a")) {
      std::fprintf(out, "give %.1f %llu\n", (g_get_monotonic_time() - start) / 1000.0,
                   static_cast<unsigned long long>(held->size()));
      std::fclose(out);
    }
  }
#else
  (void)start;
#endif
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&*fd, 1);  // takes the descriptor
  answer_take(message, "", held->size(), fds);
  g_object_unref(fds);
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto* shell = static_cast<WebShell*>(data);
  if (std::strcmp(webkit_user_message_get_name(message), kTakeMessage) == 0) {
    on_take(view, message, *shell);
    return TRUE;
  }
  if (std::strcmp(webkit_user_message_get_name(message), kHandOffMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(st)")) || !is_app_uri(webkit_web_view_get_uri(view))) {
    answer(message, false, "the caller is not the app's page");
    return TRUE;
  }
  const char* token = nullptr;
  guint64 size = 0;
  g_variant_get(params, "(&st)", &token, &size);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (shell->token.empty() || shell->token != token || !shell->hooks.blobs) {
    answer(message, false, "the caller is not the app's page");
    return TRUE;
  }
  if (!fds || g_unix_fd_list_get_length(fds) != 1) {
    answer(message, false, "the document came without its file");
    return TRUE;
  }
  int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) {
    answer(message, false, "the document came without its file");
    return TRUE;
  }
  gint64 start = g_get_monotonic_time();
  auto id = take_sealed_document(fd, size, *shell->hooks.blobs);
  ::close(fd);
#ifdef KMIND_ALLOW_AUTOMATION
  // For the save benchmark: how long taking the bytes took on this side.
  if (const char* log = g_getenv("KMIND_SAVE_TIMES")) {
    if (FILE* out = std::fopen(log, "a")) {
      std::fprintf(out, "take %.1f\n", (g_get_monotonic_time() - start) / 1000.0);
      std::fclose(out);
    }
  }
#else
  (void)start;
#endif
  if (id) answer(message, true, *id);
  else answer(message, false, id.error());
  return TRUE;
}

}  // namespace

void install_web_extension(WebShell& shell) {
  g_signal_connect(shell.web_context, "initialize-web-extensions", G_CALLBACK(initialize_extensions), &shell);
}

void install_document_handoff(WebShell& shell) {
  g_signal_connect(shell.web_view, "user-message-received", G_CALLBACK(on_user_message), &shell);
}

}  // namespace korvel::platform::gtk
