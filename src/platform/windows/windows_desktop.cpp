/*
 * Carries out desktop services through Win32: registry writes, opening targets, running a hidden
 * program to its end, and lookups of folders, programs and the environment. Text is widened on its
 * way into the API and narrowed on its way out, and failures come back as Error or nullopt values.
 * The member run_and_wait goes through run_hidden_and_wait without a variable, so the child then
 * gets this process's own environment. Process and search handles are held by guards, which close
 * them on early returns too.
 */
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>

#include "platform/command_line.h"
#include "platform/windows/guards.h"
#include "platform/windows/windows_platform.h"

namespace korvel::platform::windows {
namespace {

// Reads the calling thread's last error, so it must run before another API call can overwrite that
// value.
Error last_error() { return Error{os_error_text(::GetLastError())}; }

std::vector<std::string> own_environment() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (!block) return entries;
  // The block is a run of zero-terminated strings closed by an empty one, so stepping past a
  // terminator lands on the next entry or on the end.
  for (const wchar_t* at = block; *at; at += std::wcslen(at) + 1) entries.push_back(narrow(at));
  ::FreeEnvironmentStringsW(block);
  return entries;
}

}  // namespace

Status set_registry_string(const std::string& key, const std::optional<std::string>& name, const std::string& data) {
  RegistryKey opened;
  LSTATUS created = ::RegCreateKeyW(HKEY_CURRENT_USER, widen(key).c_str(), opened.out());
  if (created != ERROR_SUCCESS) return Error{"创建注册表项失败：" + std::to_string(created)};
  std::wstring value = widen(data);
  // Held in a local so that the pointer stays valid during the call below. Without a name, null is
  // passed instead, which addresses the key's default value.
  std::wstring value_name = name ? widen(*name) : std::wstring();
  // The size counts the terminating zero: an empty text is stored as that zero alone.
  LSTATUS written = ::RegSetValueExW(opened.get(), name ? value_name.c_str() : nullptr, 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(value.c_str()),
                                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (written != ERROR_SUCCESS) return Error{"写入注册表值失败：" + std::to_string(written)};
  return ok_status();
}

Status shell_open(const std::string& target) {
  std::wstring file = widen(target);
  auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a number above 32; its result is not a real handle.
  if (result <= 32) return Error{"系统没有可打开此文件的关联程序: " + target};
  return ok_status();
}

void notify_associations_changed() { ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

std::optional<std::string> windows_folder() {
  wchar_t folder[MAX_PATH + 1];
  UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
  // A buffer that is too small makes the call return the size it needs, which is above MAX_PATH.
  // On success the length leaves out the terminator.
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return narrow(std::wstring_view(folder, length));
}

Status run_hidden_and_wait(const std::string& program, const std::vector<std::string>& args,
                           std::string_view variable, std::string_view value) {
  auto line = windows_command_line(program, args);
  if (!line) return Error{"the command line cannot carry these arguments"};
  // CreateProcessW may write into its command line, so it gets a mutable string of our own.
  std::wstring command = widen(*line);
  // Zero-separated, ending in two zeros.
  std::wstring environment;
  std::vector<std::string> entries = own_environment();
  if (!variable.empty()) entries = environment_with(std::move(entries), variable, value);
  for (const auto& entry : entries) {
    environment += widen(entry);
    environment += L'\0';
  }
  // Entries A=1 and B=2 give A=1, zero, B=2, zero, and this last zero. With no entries this is the
  // one zero appended, and the string's own terminator supplies the second.
  environment += L'\0';

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(native_path(program).c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &started))
    return last_error();
  // Both handles belong to us once the process has started, including the thread handle that is
  // not otherwise used. The exit code is not read: success means that the program started and
  // ended.
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  if (::WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) return last_error();
  return ok_status();
}

std::uint32_t WindowsDesktopSystem::process_id() { return ::GetCurrentProcessId(); }

Result<std::vector<std::string>> WindowsDesktopSystem::list_folder(const std::string& path) {
  std::wstring pattern = native_path(path);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  FindHandle search(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
  if (!search.valid()) return last_error();
  std::vector<std::string> names;
  do {
    std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(search.get(), &entry));
  return names;
}

Status WindowsDesktopSystem::create_folders(const std::string& path) {
  std::wstring wide = native_path(path);
  // Each prefix that ends before a separator, from the top; a drive or share root exists.
  for (std::size_t at = 0; at <= wide.size(); ++at) {
    // For C:\a\b the prefixes are C:, C:\a and C:\a\b; the position equal to the size stands for
    // the whole path.
    if (at != wide.size() && wide[at] != L'\\') continue;
    std::wstring part = wide.substr(0, at);
    // For \\?\C:\a this passes over the empty prefix, the lone backslash, \\? and \\?\C:, so the
    // first folder to make is \\?\C:\a.
    if (part.empty() || part.back() == L':' || part.back() == L'\\' || part.back() == L'?') continue;
    if (::CreateDirectoryW(part.c_str(), nullptr)) continue;
    DWORD error = ::GetLastError();
    // Access can be denied for a folder that already exists, so the attributes decide whether the
    // walk may go on.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
      DWORD attributes = ::GetFileAttributesW(part.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    }
    // A share's server and name are no folders to make.
    if (wide.starts_with(L"\\\\") && std::count(part.begin(), part.end(), L'\\') <= 3) continue;
    // In \\server\share\a the prefixes \\server and \\server\share hold two and three backslashes
    // and are passed over. The full path holds four, so a failure there is reported.
    return Error{os_error_text(error)};
  }
  // Some failures above were passed over, so success rests on the whole path being a folder now.
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return last_error();
  return ok_status();
}

std::optional<std::string> WindowsDesktopSystem::find_system_program(const std::string& name) {
  auto folder = windows_folder();
  // A name with a separator or a colon is refused, which keeps the lookup directly inside
  // System32.
  if (!folder || name.find_first_of("\\/:") != std::string::npos) return std::nullopt;
  std::string path = *folder + "\\System32\\" + name;
  DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return path;
}

Status WindowsDesktopSystem::run_and_wait(const std::string& program, const std::vector<std::string>& args) {
  return run_hidden_and_wait(program, args);
}

}  // namespace korvel::platform::windows

namespace korvel::platform {

DesktopSystem& desktop_system() {
  static windows::WindowsDesktopSystem system;
  return system;
}

std::optional<std::string> running_program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    // A truncated path fills the buffer and returns its full size, so only a shorter length is
    // complete. The buffer doubles from 260 characters, and 33280 is the last size tried.
    if (length < path.size()) {
      path.resize(length);
      return windows::narrow(path);
    }
    if (path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> environment_value(const char* name) {
  std::wstring wide_name = windows::widen(name);
  DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  // This first length counts the terminator, so a variable that is set but empty gives 1 and ends
  // as an empty string, not as nullopt.
  if (length == 0) return std::nullopt;
  std::wstring value(length, L'\0');
  length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), length);
  // On success the second length leaves out the terminator and is smaller than the buffer. A value
  // that grew between the two calls fails this test and is reported as absent.
  if (length >= value.size()) return std::nullopt;
  value.resize(length);
  return windows::narrow(value);
}

std::string executable_suffix() { return ".exe"; }

void lower_current_thread_priority() {
  // Background mode lowers the thread's CPU, disk and memory priority together.
  if (!::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN))
    (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

}  // namespace korvel::platform
