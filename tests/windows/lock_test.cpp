#include <gtest/gtest.h>

#include "support.h"  // windows.h, before shellapi.h

#include <shellapi.h>

#include "documents/document_lock.h"
#include "lock_child.h"
#include "platform/command_line.h"

namespace korvel {
namespace testing {
namespace {

constexpr std::int64_t kChildWindow = 0x1234567;

class FixedWindow final : public platform::Window {
 public:
  explicit FixedWindow(std::int64_t handle) : handle_(handle) {}
  std::string label() const override { return "main"; }
  Result<std::int64_t> native_handle() override { return handle_; }
  Status maximize() override { return ok_status(); }
  Status show() override { return ok_status(); }
  Status focus() override { return ok_status(); }
  void uncloak() override {}

 private:
  std::int64_t handle_;
};

}  // namespace

int hold_lock() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!argv || count != 6) return 2;
  std::string document = win::narrow(argv[2]);
  HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
  HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
  bool with_window = std::wstring_view(argv[5]) == L"window";
  ::LocalFree(argv);
  if (!ready || !release) return 2;

  HWND window = nullptr;
  if (with_window) {
    window = ::CreateWindowExW(0, L"STATIC", L"kmind lock holder", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
    if (!window) return 5;
  }
  win::WindowsFileSystem files;
  win::WindowsLockSystem locks;
  win::WindowsWindowRaiser windows;
  LockServices services{files, locks, windows};
  auto lock = acquire_document_lock(services, document, false);
  if (!lock) return 3;
  FixedWindow marked(window ? static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window)) : kChildWindow);
  if (!write_lock_marker(services, *lock, marked)) return 4;
  ::SetEvent(ready);
  // The window's messages are served, so that a request to show it takes effect.
  for (;;) {
    DWORD woke = ::MsgWaitForMultipleObjects(1, &release, FALSE, 60000, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  return window && ::IsWindowVisible(window) && ::IsZoomed(window) ? 10 : 0;
}

namespace {

// Remembers what the lock asked of the holder's window.
class RecordingRaiser final : public platform::WindowRaiser {
 public:
  bool is_live_window_of(std::int64_t handle, std::uint32_t process_id) override {
    asked_handle = handle;
    asked_process = process_id;
    return true;
  }
  void show_maximized_and_activate(std::int64_t handle) override { raised = handle; }
  std::int64_t asked_handle = 0, raised = 0;
  std::uint32_t asked_process = 0;
};

class ChildHolder {
 public:
  explicit ChildHolder(const std::string& document, bool with_window = false) {
    std::string stamp = std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count_);
    std::string ready_name = "Local\\kmind-test-ready-" + stamp, release_name = "Local\\kmind-test-release-" + stamp;
    ready_ = ::CreateEventW(nullptr, TRUE, FALSE, win::widen(ready_name).c_str());
    release_ = ::CreateEventW(nullptr, TRUE, FALSE, win::widen(release_name).c_str());
    std::string program = platform::running_program_path().value();
    auto line = platform::windows_command_line(program, {kHoldLockFlag, document, ready_name, release_name, with_window ? "window" : "none"}).value();
    std::wstring command = win::widen(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      process_ = info.hProcess;
      process_id = info.dwProcessId;
      ::CloseHandle(info.hThread);
    }
  }
  ChildHolder(const ChildHolder&) = delete;
  ChildHolder& operator=(const ChildHolder&) = delete;
  ~ChildHolder() {
    finish();
    ::CloseHandle(ready_);
    ::CloseHandle(release_);
  }
  // True once the child holds the lock; false when it ended first.
  bool wait_until_holding() {
    HANDLE both[2] = {ready_, process_};
    return process_ && ::WaitForMultipleObjects(2, both, FALSE, 30000) == WAIT_OBJECT_0;
  }
  DWORD finish() {
    DWORD code = 999;
    if (!process_) return code;
    ::SetEvent(release_);
    ::WaitForSingleObject(process_, 30000);
    ::GetExitCodeProcess(process_, &code);
    ::CloseHandle(process_);
    process_ = nullptr;
    return code;
  }
  DWORD process_id = 0;

 private:
  static inline int count_ = 0;
  HANDLE ready_ = nullptr, release_ = nullptr, process_ = nullptr;
};

TEST(WindowsDocumentLock, NamedMutexHoldsAcrossProcessesAndEndsWithTheHolder) {
  WinTempDir dir;
  std::string document = dir / "Plan.kmind";
  write_file(document, "{}");
  win::WindowsFileSystem files;
  win::WindowsLockSystem locks;
  RecordingRaiser windows;
  LockServices services{files, locks, windows};

  ChildHolder child(document);
  ASSERT_TRUE(child.wait_until_holding());
  // Another name of the same file, in other letter case, is the same document.
  std::string other_name = dir.path() + "/PLAN.KMIND";
  auto refused = acquire_document_lock(services, other_name);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kLockInUse);
  EXPECT_EQ(windows.asked_handle, kChildWindow);
  EXPECT_EQ(windows.asked_process, child.process_id);
  EXPECT_EQ(windows.raised, kChildWindow);

  // The marker: process id, handle and key path, in the user's temporary folder.
  DocumentKey key = document_key(files, document);
  std::string marker = win::temporary_folder().value() + "\\" + marker_file_name(key.tag);
  EXPECT_EQ(read_file(marker), std::to_string(child.process_id) + "\n" + std::to_string(kChildWindow) + "\n" + key.key_path);

  EXPECT_EQ(child.finish(), 0u);
  auto taken = acquire_document_lock(services, document);
  ASSERT_TRUE(taken) << taken.error();
  // Within this process too, a second holder is refused until the first lets go.
  auto again = acquire_document_lock(services, document, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kLockInUse);
  *taken = DocumentLock("", "", nullptr);
  EXPECT_TRUE(acquire_document_lock(services, document, false));
}

TEST(WindowsDocumentLock, TheHoldersWindowIsShownMaximized) {
  WinTempDir dir;
  std::string document = dir / "Shown.kmind";
  write_file(document, "{}");
  win::WindowsFileSystem files;
  win::WindowsLockSystem locks;
  win::WindowsWindowRaiser windows;
  LockServices services{files, locks, windows};
  ChildHolder child(document, true);
  if (!child.wait_until_holding()) {
    DWORD code = child.finish();
    if (code == 5) GTEST_SKIP() << "no window can be made here";
    FAIL() << "the holder ended with " << code;
  }
  auto refused = acquire_document_lock(services, document);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kLockInUse);
  EXPECT_FALSE(windows.is_live_window_of(kChildWindow, child.process_id));
  ::Sleep(200);  // the request to show it is served by the holder's thread
  EXPECT_EQ(child.finish(), 10u);
}

TEST(WindowsDocumentLock, MutexNameIsTheSessionLocalNameOfTheTag) {
  EXPECT_EQ(win::mutex_name_for("C:\\Temp\\" + lock_file_name("87c0cb36979cdbf5")),
            "Local\\KorvelMindmapProject_87c0cb36979cdbf5");
  win::WindowsLockSystem locks;
  auto first = locks.try_lock("x/" + lock_file_name("00000000000000aa"));
  ASSERT_TRUE(first && *first);
  HANDLE probe = ::OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\KorvelMindmapProject_00000000000000aa");
  EXPECT_NE(probe, nullptr);
  if (probe) ::CloseHandle(probe);
  first->reset();
  probe = ::OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\KorvelMindmapProject_00000000000000aa");
  EXPECT_EQ(probe, nullptr);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
