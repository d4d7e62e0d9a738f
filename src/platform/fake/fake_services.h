/*
 * Implements the platform's service interfaces so that a caller can script their answers and
 * inspect what was asked of them. The file system does real work through PosixFileSystem and
 * consults its failure settings first, and the files it opens come back wrapped so that their
 * later steps consult the same settings. Locks, windows, dialogs, opener and clipboard live purely
 * in memory: public fields set the outcome beforehand and hold the recorded requests afterwards.
 */
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/services.h"

namespace korvel::platform {

// The real file system with any step made to fail on demand, by operation and path
// ("rename", "create", "write", "sync", "close", "remove", "chmod", "chown", "stat", "read",
// "truncate", "copy").
class FakeFileSystem final : public FileSystem {
 public:
  std::set<std::string> fail;     // operations that fail for every path
  // Holds one path per operation, compared as an exact string; for "copy" and "rename" that is the
  // destination.
  std::map<std::string, std::string> fail_for;  // operation -> path it fails for
  std::set<std::string> fail_once;  // operations that fail the next time only
  // Grows in call order, refused calls included, so a caller can check sequences such as a sync
  // before a rename.
  std::vector<std::string> calls;

  Result<FileInfo> stat(const std::string& path) override {
    // The check comes before the real call, so a forced failure leaves the disk untouched.
    if (fails("stat", path)) return Error{"Input/output error (os error 5)"};
    return real_.stat(path);
  }
  // Passes straight through: it is neither recorded nor can it be made to fail.
  bool entry_exists(const std::string& path) override { return real_.entry_exists(path); }
  Result<std::string> read_regular_file(const std::string& path, std::uint64_t limit) override {
    if (fails("read", path)) return Error{"Input/output error (os error 5)"};
    return real_.read_regular_file(path, limit);
  }
  Result<std::string> canonical(const std::string& path) override { return real_.canonical(path); }
  std::string comparable(std::string path) const override { return path; }
  Result<std::string> final_target(const std::string& path) override { return real_.final_target(path); }
  std::vector<std::string> list_names(const std::string& folder) override { return real_.list_names(folder); }
  bool is_plain_file(const std::string& path) override { return real_.is_plain_file(path); }
  Result<std::unique_ptr<WritableFile>> create_new(const std::string& path) override;
  Result<std::unique_ptr<WritableFile>> open_truncating(const std::string& path) override;
  Status copy_to_new(const std::string& from, const std::string& to) override {
    if (fails("copy", to)) return Error{"No space left on device (os error 28)"};
    return real_.copy_to_new(from, to);
  }
  Status rename_replacing(const std::string& from, const std::string& to) override {
    if (fails("rename", to)) return Error{"Permission denied (os error 13)"};
    return real_.rename_replacing(from, to);
  }
  Status remove_file(const std::string& path) override {
    if (fails("remove", path)) return Error{"Permission denied (os error 13)"};
    return real_.remove_file(path);
  }
  Status sync_folder(const std::string& folder) override {
    // Recorded only; the failure settings are not consulted here, so any error comes from the real
    // call.
    calls.push_back("sync_folder " + folder);
    return real_.sync_folder(folder);
  }
  std::shared_ptr<void> set_aside(const std::string& path) override {
    calls.push_back("set_aside " + path);
    return real_.set_aside(path);
  }
  Status write_plain(const std::string& path, const std::string& text) override {
    // Listens to the name "marker", not "write", so failing "write" leaves this call working.
    if (fails("marker", path)) return Error{"No space left on device (os error 28)"};
    return real_.write_plain(path, text);
  }

  // Records the call, then decides whether it fails. An operation listed in `fail` returns before
  // `fail_once` is looked at, so its one-time entry stays for later. Otherwise erase both tests
  // and uses up that entry: with "sync" in `fail_once`, the first sync fails and the second goes
  // through.
  bool fails(const std::string& operation, const std::string& path) {
    calls.push_back(operation + " " + path);
    if (fail.count(operation)) return true;
    if (fail_once.erase(operation)) return true;
    auto it = fail_for.find(operation);
    return it != fail_for.end() && it->second == path;
  }

 private:
  posix::PosixFileSystem real_;
};

// Wraps a real open file and asks the owning file system before each step, so settings changed
// after the file was opened still apply. It holds the owner by reference, so the FakeFileSystem
// must outlive every file it hands out.
class FakeWritableFile final : public WritableFile {
 public:
  FakeWritableFile(FakeFileSystem& owner, std::string path, std::unique_ptr<WritableFile> real)
      : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}
  Status write_all(std::span<const std::uint8_t> bytes) override {
    if (owner_.fails("write", path_)) return Error{"No space left on device (os error 28)"};
    return real_->write_all(bytes);
  }
  Status set_permissions(std::uint32_t permissions) override {
    if (owner_.fails("chmod", path_)) return Error{"Operation not permitted (os error 1)"};
    return real_->set_permissions(permissions);
  }
  Status set_owner(std::uint32_t owner, std::uint32_t group) override {
    if (owner_.fails("chown", path_)) return Error{"Operation not permitted (os error 1)"};
    return real_->set_owner(owner, group);
  }
  Status sync() override {
    if (owner_.fails("sync", path_)) return Error{"Input/output error (os error 5)"};
    return real_->sync();
  }
  Status close() override {
    // The real file is closed first, so a forced failure still releases it; only the reported
    // status changes.
    Status closed = real_->close();
    if (owner_.fails("close", path_)) return Error{"Input/output error (os error 5)"};
    return closed;
  }

 private:
  FakeFileSystem& owner_;
  std::string path_;
  std::unique_ptr<WritableFile> real_;
};

// Defined down here because make_unique needs the complete FakeWritableFile.
inline Result<std::unique_ptr<WritableFile>> FakeFileSystem::create_new(const std::string& path) {
  if (fails("create", path)) return Error{"Permission denied (os error 13)"};
  auto file = real_.create_new(path);
  // A genuine error is passed on as it is, so there is nothing to wrap.
  if (!file) return file;
  return std::unique_ptr<WritableFile>(std::make_unique<FakeWritableFile>(*this, path, std::move(*file)));
}

inline Result<std::unique_ptr<WritableFile>> FakeFileSystem::open_truncating(const std::string& path) {
  // Refused before the file is opened, so its old content survives a forced failure.
  if (fails("truncate", path)) return Error{"Permission denied (os error 13)"};
  auto file = real_.open_truncating(path);
  if (!file) return file;
  return std::unique_ptr<WritableFile>(std::make_unique<FakeWritableFile>(*this, path, std::move(*file)));
}

// Locks held by any number of pretend processes that share one table.
struct FakeLockTable {
  // Lock paths now taken; a path leaves the set when its handle is destroyed.
  std::set<std::string> held;
};

// One pretend process. Give two instances the same table and different pids, and a lock taken
// through one is refused to the other until its handle goes.
class FakeLockSystem final : public LockSystem {
 public:
  FakeLockSystem(std::shared_ptr<FakeLockTable> table, std::string folder, std::uint32_t pid)
      : table_(std::move(table)), folder_(std::move(folder)), pid_(pid) {}
  bool folder_available = true;
  bool locks_available = true;
  int pauses = 0;

  Result<std::string> private_folder() override {
    if (!folder_available) return Error{"no private folder"};
    return folder_;
  }
  Result<std::unique_ptr<LockHandle>> try_lock(const std::string& lock_path) override {
    if (!locks_available) return Error{"Too many open files (os error 24)"};
    // A taken lock is a successful result holding a null handle, distinct from the error above.
    // This also applies when the same instance asks twice.
    if (table_->held.count(lock_path)) return std::unique_ptr<LockHandle>();
    table_->held.insert(lock_path);
    return std::unique_ptr<LockHandle>(std::make_unique<Handle>(table_, lock_path));
  }
  std::uint32_t process_id() override { return pid_; }
  // Counts instead of sleeping, so a retry loop runs without delay and its waits can be checked.
  void pause_ms(int) override { ++pauses; }

 private:
  struct Handle final : LockHandle {
    Handle(std::shared_ptr<FakeLockTable> table, std::string path) : table_(std::move(table)), path_(std::move(path)) {}
    ~Handle() override { table_->held.erase(path_); }
    // Shared ownership lets a handle outlive the lock system that made it and still release its
    // path.
    std::shared_ptr<FakeLockTable> table_;
    std::string path_;
  };
  std::shared_ptr<FakeLockTable> table_;
  std::string folder_;
  std::uint32_t pid_;
};

class FakeWindowRaiser final : public WindowRaiser {
 public:
  std::map<std::int64_t, std::uint32_t> windows;  // handle -> owning process
  std::vector<std::int64_t> raised;
  bool is_live_window_of(std::int64_t handle, std::uint32_t pid) override {
    auto it = windows.find(handle);
    // Both must match: a known handle paired with another process's pid is not accepted.
    return it != windows.end() && it->second == pid;
  }
  void show_maximized_and_activate(std::int64_t handle) override { raised.push_back(handle); }
};

// Answers dialogs from a queue; an empty answer is a cancel.
class FakeFileDialogs final : public FileDialogs {
 public:
  // Open and save dialogs draw from this one queue in call order. A queued nullopt and an
  // exhausted queue both read as a cancel.
  std::deque<std::optional<std::string>> answers;
  std::deque<bool> confirmations;
  std::vector<FileDialogOptions> asked;
  std::vector<std::string> asked_to_replace;

  std::optional<std::string> open_file(Window&, const FileDialogOptions& options) override { return next(options); }
  std::optional<std::string> save_file(Window&, const FileDialogOptions& options) override { return next(options); }
  bool confirm_replace(Window&, const std::string& path) override {
    asked_to_replace.push_back(path);
    // With nothing queued the answer is no, so a replacement needs an explicit true.
    if (confirmations.empty()) return false;
    bool yes = confirmations.front();
    confirmations.pop_front();
    return yes;
  }

 private:
  std::optional<std::string> next(const FileDialogOptions& options) {
    // Recorded before the queue is checked, so cancelled dialogs are listed too.
    asked.push_back(options);
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Records what would be opened; fails on demand as if no program were associated.
class FakeOpener final : public SystemOpener {
 public:
  std::vector<std::string> opened;  // "file <path>" or "uri <address>"
  bool fail = false;
  Status open_file(const std::string& path) override { return record("file " + path); }
  Status open_uri(const std::string& uri) override { return record("uri " + uri); }

 private:
  Status record(std::string what) {
    // Recorded before the failure check, so refused attempts also appear in `opened`.
    opened.push_back(std::move(what));
    if (fail) return Error{"No application is registered as handling this file"};
    return ok_status();
  }
};

// One clipboard that any number of pretend processes share: what was offered last, and
// reads that wait until `answer_reads()` when `hold_reads` is set, as a read from another
// process waits on the main loop.
class FakeClipboard final : public Clipboard {
 public:
  std::optional<ClipboardFlavours> held;
  bool refuse = false;
  // Clearing this does not answer reads already waiting; the next read or answer_reads() does.
  bool hold_reads = false;
  // Reads answer that the private flavour could not be read whole.
  bool incomplete = false;
  std::vector<std::function<void(StructuredRead)>> waiting;

  Status offer(ClipboardFlavours flavours) override {
    // A refused offer leaves the previous content in `held`.
    if (refuse) return Error{"the clipboard could not be taken"};
    held = std::move(flavours);
    return ok_status();
  }
  void read_structured(std::function<void(StructuredRead)> done) override {
    // Both modes go through the queue; without a hold, the callback runs before this call returns.
    waiting.push_back(std::move(done));
    if (!hold_reads) answer_reads();
  }
  void answer_reads() {
    // The list is moved out first because a callback may start another read, which would otherwise
    // grow the vector being looped over. Content is looked up as each callback runs, so a held
    // read sees the latest offer, not the one current when it was asked.
    auto now = std::move(waiting);
    waiting.clear();
    for (auto& done : now) {
      if (incomplete) done(Error{"the clipboard's topics stopped before their end"});
      else done(held ? std::optional<std::string>(held->structured.view) : std::nullopt);
    }
  }
};

}  // namespace korvel::platform
