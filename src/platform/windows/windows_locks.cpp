/*
 * Takes locks by creating named mutexes, finds the user's temporary folder, and checks or raises a
 * window known only by its handle number. try_lock turns a lock path into a mutex name and gives
 * the caller a handle whose lifetime is the lock.
 */
#include <windows.h>

#include "documents/paths.h"
#include "platform/windows/guards.h"
#include "platform/windows/windows_platform.h"

namespace korvel::platform::windows {
namespace {

// The lock is the name's existence: the mutex is never waited on nor released, and
// closing this only handle ends the named object.
class MutexLock final : public LockHandle {
 public:
  explicit MutexLock(UniqueHandle mutex) : mutex_(std::move(mutex)) {}

 private:
  UniqueHandle mutex_;
};

}  // namespace

Result<std::string> temporary_folder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  // On success the length excludes the closing null. When the buffer is too small it is the size
  // needed, null included, so a second call with that size follows.
  DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length > folder.size()) {
    folder.assign(length, L'\0');
    length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  }
  if (length == 0 || length > folder.size()) return Error{os_error_text(::GetLastError())};
  // Cuts the null and the unused rest. The trim below stops at three characters, so "C:\" keeps
  // its backslash.
  folder.resize(length);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return narrow(folder);
}

std::string mutex_name_for(std::string_view lock_path) {
  std::string name = path_file_name(lock_path).value_or(std::string(lock_path));
  if (name.ends_with(".lock")) name.resize(name.size() - 5);
  return "Local\\" + name;
}

Result<std::string> WindowsLockSystem::private_folder() { return temporary_folder(); }

// Gives an error when no mutex could be made, a null handle when the name is already held, and
// otherwise the lock.
Result<std::unique_ptr<LockHandle>> WindowsLockSystem::try_lock(const std::string& lock_path) {
  std::wstring name = widen(mutex_name_for(lock_path));
  UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, name.c_str()));
  // Read before any other call can change it: a valid handle also comes back for an existing name,
  // and only this code tells the two apart.
  DWORD error = ::GetLastError();
  if (!mutex) return Error{os_error_text(error)};
  // Another holder has the name: this handle goes at once, and nothing waits on it.
  if (error == ERROR_ALREADY_EXISTS) return std::unique_ptr<LockHandle>();
  return std::unique_ptr<LockHandle>(std::make_unique<MutexLock>(std::move(mutex)));
}

std::uint32_t WindowsLockSystem::process_id() { return ::GetCurrentProcessId(); }

void WindowsLockSystem::pause_ms(int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }

bool WindowsWindowRaiser::is_live_window_of(std::int64_t handle, std::uint32_t process_id) {
  HWND window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle));
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  // The owner stays 0 for a dead handle, and a reused handle may belong to another process, so
  // both are checked.
  return owner == process_id && ::IsWindow(window);
}

void WindowsWindowRaiser::show_maximized_and_activate(std::int64_t handle) {
  HWND window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle));
  ::ShowWindowAsync(window, SW_SHOWMAXIMIZED);
  ::SetForegroundWindow(window);
}

}  // namespace korvel::platform::windows
