/*
 * Implements the file system and writable file interfaces on Win32 handles. Paths go through
 * native_path before each API call, and a failed call is turned into an Error at once, while the
 * thread's last error still belongs to it. Handles sit in guards, so early returns close them;
 * writers that must report a failed close call reset themselves. Files can be replaced by writing
 * a new one, syncing and closing it, and then calling rename_replacing, which keeps the old
 * content under a backup name until the new file is in place.
 */
#include <windows.h>

#include "platform/windows/guards.h"
#include "platform/windows/windows_platform.h"

namespace korvel::platform::windows {
namespace {

// Sharing deletion as well lets other processes rename or remove a file while we hold it open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error last_error() { return Error{os_error_text(::GetLastError())}; }

// Opens anything, a folder included, only to ask about it.
UniqueHandle open_for_query(const std::string& path) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Asking for attributes alone
  // requests no access to the content.
  return UniqueHandle(::CreateFileW(native_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

FileInfo info_of(const BY_HANDLE_FILE_INFORMATION& data) {
  FileInfo info;
  info.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !info.is_directory;
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. The widening cast must
  // come before the shift, or the high half would be lost.
  info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.permissions = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // Volume serial number and file index together identify a file, so two paths to the same file
  // give the same pair.
  info.device = data.dwVolumeSerialNumber;
  info.inode = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  info.links = data.nNumberOfLinks;
  return info;
}

Status write_all_to(HANDLE file, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // WriteFile takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB: 2.5 GiB
    // takes writes of 1, 1 and 0.5 GiB when each is written in full.
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(file, at, chunk, &written, nullptr)) return last_error();
    // A write that succeeds without taking a byte would otherwise keep this loop running forever.
    if (written == 0) return Error{os_error_text(ERROR_WRITE_FAULT)};
    at += written;
    left -= written;
  }
  return ok_status();
}

class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(UniqueHandle file) : file_(std::move(file)) {}
  Status write_all(std::span<const std::uint8_t> bytes) override { return write_all_to(file_.get(), bytes); }
  // The file's owner is the user that writes it, and its access comes from the folder:
  // there are no mode bits to carry over.
  Status set_permissions(std::uint32_t) override { return ok_status(); }
  Status set_owner(std::uint32_t, std::uint32_t) override { return ok_status(); }
  Status sync() override {
    if (!::FlushFileBuffers(file_.get())) return last_error();
    return ok_status();
  }
  // Closing here rather than in the destructor lets the caller see a failed close. A second call
  // finds no handle and succeeds.
  Status close() override {
    if (!file_.reset()) return last_error();
    return ok_status();
  }

 private:
  UniqueHandle file_;
};

}  // namespace

// Turns a.tmp into a.bak; a name without that ending simply gets .bak appended.
std::string backup_name_for(std::string_view temporary) {
  std::string name(temporary);
  if (name.ends_with(".tmp")) name.resize(name.size() - 4);
  return name + ".bak";
}

Result<FileInfo> WindowsFileSystem::stat(const std::string& path) {
  UniqueHandle file = open_for_query(path);
  if (!file) return last_error();
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(file.get(), &data)) return last_error();
  FileInfo info = info_of(data);
  // info_of calls everything that is not a folder regular, so pipes and character devices are
  // corrected here.
  if (!info.is_directory && ::GetFileType(file.get()) != FILE_TYPE_DISK) info.is_regular = false;
  return info;
}

// Asks about the entry itself and does not follow a link, so a link whose target is gone still
// counts as existing.
bool WindowsFileSystem::entry_exists(const std::string& path) {
  return ::GetFileAttributesW(native_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::string> WindowsFileSystem::read_regular_file(const std::string& path, std::uint64_t limit) {
  UniqueHandle file(::CreateFileW(native_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return last_error();
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(file.get(), &data)) return last_error();
  // The backup flag lets a folder open successfully, so it has to be turned away here.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Error{os_error_text(ERROR_DIRECTORY)};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Error{"不是普通文件，无法打开"};

  std::string out;
  // One byte beyond the limit is read so that the caller can detect a longer file: with a limit of
  // 100, a result of 101 bytes means that there was more.
  std::uint64_t cap = limit + 1;
  std::uint64_t expected = info_of(data).size;
  // The reported size only sets the reservation. The loop reads until the end or the cap, because
  // the file may change size meanwhile.
  out.reserve(static_cast<std::size_t>(expected < cap ? expected : cap));
  char buffer[1 << 16];
  while (out.size() < cap) {
    std::uint64_t want = cap - out.size();
    if (want > sizeof buffer) want = sizeof buffer;
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, static_cast<DWORD>(want), &got, nullptr)) return last_error();
    if (got == 0) break;
    out.append(buffer, got);
  }
  return out;
}

Result<std::string> WindowsFileSystem::canonical(const std::string& path) {
  UniqueHandle file = open_for_query(path);
  if (!file) return last_error();
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return last_error();
    // A buffer that is too small makes the call return the size it needs, so the loop enlarges it
    // and asks again.
    if (length < final.size()) {
      final.resize(length);
      return narrow(final);
    }
    final.assign(length + 1, L'\0');
  }
}

std::string WindowsFileSystem::comparable(std::string canonical_path) const {
  // Folds only A to Z, so C:\Docs\A.txt becomes c:\docs\a.txt while all other bytes stay as they
  // are.
  for (char& c : canonical_path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return canonical_path;
}

Result<std::string> WindowsFileSystem::final_target(const std::string& path) { return path; }

std::vector<std::string> WindowsFileSystem::list_names(const std::string& folder) {
  std::vector<std::string> names;
  // An empty folder name means the current directory. A folder that cannot be searched gives an
  // empty list, not an error.
  std::wstring pattern = native_path(folder.empty() ? "." : folder);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  FindHandle search(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
  if (!search.valid()) return names;
  do {
    std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(search.get(), &entry));
  return names;
}

bool WindowsFileSystem::is_plain_file(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(native_path(path).c_str());
  // Reparse points are refused along with folders and devices, so a symbolic link is not plain
  // even when its target is.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

Result<std::unique_ptr<WritableFile>> WindowsFileSystem::create_new(const std::string& path) {
  // CREATE_NEW fails when the name is taken, so an existing file is never overwritten here.
  UniqueHandle file(::CreateFileW(native_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return last_error();
  return std::unique_ptr<WritableFile>(std::make_unique<WindowsWritableFile>(std::move(file)));
}

Result<std::unique_ptr<WritableFile>> WindowsFileSystem::open_truncating(const std::string& path) {
  // The file must already exist, and while it is open other processes may read it but not write,
  // rename or delete it.
  UniqueHandle file(::CreateFileW(native_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return last_error();
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Error{"不是普通文件，无法打开"};
  return std::unique_ptr<WritableFile>(std::make_unique<WindowsWritableFile>(std::move(file)));
}

Status WindowsFileSystem::copy_to_new(const std::string& from, const std::string& to) {
  // TRUE makes the copy fail when the target exists.
  if (!::CopyFileW(native_path(from).c_str(), native_path(to).c_str(), TRUE)) return last_error();
  // The copy is opened again because FlushFileBuffers needs a handle with write access, and
  // CopyFileW leaves none behind.
  UniqueHandle copy(::CreateFileW(native_path(to).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!copy) return last_error();
  if (!::FlushFileBuffers(copy.get())) return last_error();
  return ok_status();
}

Status WindowsFileSystem::rename_replacing(const std::string& from, const std::string& to) {
  std::wstring source = native_path(from);
  std::wstring target = native_path(to);
  // With no old file there is nothing to preserve, so a single move is enough.
  if (::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
    return ok_status();
  }
  // The old file goes aside first: while both renames run, the old content always has a
  // name, and it takes its place again when the new file cannot.
  std::wstring backup = native_path(backup_name_for(from));
  // Without the replace flag this move fails if the backup name is taken, and the target then
  // stays untouched.
  if (!::MoveFileExW(target.c_str(), backup.c_str(), 0)) return last_error();
  if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // The error is saved first, because the move that restores the old file may overwrite the
    // thread's last error.
    Error failed = last_error();
    (void)::MoveFileExW(backup.c_str(), target.c_str(), 0);
    return failed;
  }
  (void)::DeleteFileW(backup.c_str());
  return ok_status();
}

Status WindowsFileSystem::remove_file(const std::string& path) {
  if (!::DeleteFileW(native_path(path).c_str())) return last_error();
  return ok_status();
}

// The file system journals the rename itself; the moved file was flushed before it.
Status WindowsFileSystem::sync_folder(const std::string&) { return ok_status(); }

Status WindowsFileSystem::write_plain(const std::string& path, const std::string& text) {
  UniqueHandle file(::CreateFileW(native_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return last_error();
  Status written = write_all_to(file.get(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (!written) return written;
  // Closed explicitly so that a failed close reaches the caller; the guard's destructor would drop
  // it.
  if (!file.reset()) return last_error();
  return ok_status();
}

}  // namespace korvel::platform::windows
