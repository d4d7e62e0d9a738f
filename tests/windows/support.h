/*
 * Shared helpers for the Windows tests: a temporary folder that lives as long as its object, and
 * whole-file reads and writes. They go through WindowsFileSystem, so the tests also depend on that
 * class working.
 */
#pragma once

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/windows_platform.h"

namespace korvel::testing {

namespace win = platform::windows;

// A fresh folder below the user's temporary folder, removed with everything in it.
class WinTempDir {
 public:
  // The process id keeps parallel test runs apart, and the counter keeps folders within one run
  // apart. If a name is already taken, CreateDirectoryW fails and the next number is tried, for
  // example 4321-1 and then 4321-2.
  WinTempDir() {
    static int counter = 0;
    std::string base = win::temporary_folder().value();
    for (;;) {
      path_ = base + "\\kmind-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
      if (::CreateDirectoryW(win::native_path(path_).c_str(), nullptr)) break;
    }
  }
  // A copy would remove the folder while the other object still uses it.
  WinTempDir(const WinTempDir&) = delete;
  WinTempDir& operator=(const WinTempDir&) = delete;
  ~WinTempDir() { remove_tree(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
  std::vector<std::string> names() const { return names_in(path_); }
  static std::vector<std::string> names_in(const std::string& folder) {
    win::WindowsFileSystem files;
    auto names = files.list_names(folder);
    // Sorted so that tests can compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static void remove_tree(const std::string& folder) {
    win::WindowsFileSystem files;
    for (const auto& name : files.list_names(folder)) {
      std::string path = folder + "\\" + name;
      std::wstring wide = win::native_path(path);
      DWORD attributes = ::GetFileAttributesW(wide.c_str());
      // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled
      // out first. Files are reset to normal attributes because DeleteFileW refuses read-only
      // ones.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        remove_tree(path);
      } else {
        ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(wide.c_str());
      }
    }
    ::RemoveDirectoryW(win::native_path(folder).c_str());
  }
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& content) {
  win::WindowsFileSystem files;
  if (!files.write_plain(path, content)) throw std::runtime_error("cannot write " + path);
}

// Failure yields a marker text, so a comparison fails visibly instead of throwing.
inline std::string read_file(const std::string& path) {
  win::WindowsFileSystem files;
  auto text = files.read_regular_file(path, 1u << 30);
  return text ? *text : std::string("<unreadable>");
}

}  // namespace korvel::testing
