/*
 * Runs the Windows desktop code against the real registry of the current user and temporary
 * folders: file association, install maintenance, the document icon and the removal of older
 * portable copies. The association tests share the same registry keys, so they must not run at the
 * same time as each other. Each clears those keys first, because a fatal assertion in an earlier
 * test skips its closing cleanup, then registers and reads the values back through read_value() or
 * a whole snapshot.
 */
#include <gtest/gtest.h>

#include <map>

#include "desktop/association.h"
#include "desktop/desktop.h"
#include "desktop/portable.h"
#include "desktop/windows_registration.h"
#include "platform/windows/guards.h"
#include "support.h"

namespace korvel {
namespace {

using testing::WinTempDir;
using testing::read_file;
using testing::write_file;
namespace win = platform::windows;

struct ReadValue {
  DWORD type = 0;
  std::wstring data;  // as stored, the terminating zero included
};

// Returns nothing when the key or value cannot be read. A missing name means the key's default
// value, which the registry calls take as a null name, while the other names are widened first.
std::optional<ReadValue> read_value(const std::string& key, const std::optional<std::string>& name) {
  win::RegistryKey opened;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, win::widen(key).c_str(), 0, KEY_QUERY_VALUE, opened.out()) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value_name = name ? win::widen(*name) : std::wstring();
  const wchar_t* wide_name = name ? value_name.c_str() : nullptr;
  DWORD type = 0, size = 0;
  // The first query passes no buffer and gets only the size in bytes; the second fills a string of
  // that size. A stored empty text therefore comes back as one zero character, not as an empty
  // string.
  if (::RegQueryValueExW(opened.get(), wide_name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  ReadValue value{type, std::wstring(size / sizeof(wchar_t), L'\0')};
  if (::RegQueryValueExW(opened.get(), wide_name, nullptr, &type, reinterpret_cast<BYTE*>(value.data.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// Every value name and data below the key, its subkeys included.
void snapshot(HKEY parent, const std::wstring& key, std::map<std::wstring, std::wstring>& out) {
  win::RegistryKey opened;
  // A key that does not exist adds nothing, so a snapshot can be taken before or after
  // registration.
  if (::RegOpenKeyExW(parent, key.c_str(), 0, KEY_READ, opened.out()) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    BYTE data[8192];
    // Both sizes are inputs as well as outputs: each call overwrites them with the length found,
    // so they must be set to the full capacity again for every value.
    DWORD name_size = 512, data_size = sizeof data, type = 0;
    if (::RegEnumValueW(opened.get(), i, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) break;
    // The full path is part of the map key, so equal value names under different keys stay apart.
    // A default value has an empty name and ends in the bar; the type number leads the data, as in
    // "1:" for REG_SZ.
    out[key + L"|" + name] = std::to_wstring(type) + L":" +
                             std::wstring(reinterpret_cast<wchar_t*>(data), data_size / sizeof(wchar_t));
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    DWORD name_size = 512;
    if (::RegEnumKeyExW(opened.get(), i, name, &name_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Descends with the path from the same parent, which keeps the recorded paths complete at any
    // depth.
    snapshot(parent, key + L"\\" + name, out);
  }
}

// These roots must match those in clear_association(): a root listed here but not cleared there
// would bring leftovers into the count of 22.
std::map<std::wstring, std::wstring> association_snapshot() {
  std::map<std::wstring, std::wstring> out;
  for (const wchar_t* key : {L"Software\\Classes\\.kmind", L"Software\\Classes\\.kvmind",
                             L"Software\\Classes\\KorvelMindmap.kmind", L"Software\\Classes\\Applications",
                             L"Software\\Korvel", L"Software\\RegisteredApplications"})
    snapshot(HKEY_CURRENT_USER, key, out);
  return out;
}

// Deletes these whole trees for the account that runs the tests, not just the values a test wrote.
// A root that is absent makes the call return an error, which is ignored.
void clear_association() {
  for (const wchar_t* key : {L"Software\\Classes\\.kmind", L"Software\\Classes\\.kvmind",
                             L"Software\\Classes\\KorvelMindmap.kmind", L"Software\\Classes\\Applications",
                             L"Software\\Korvel", L"Software\\RegisteredApplications"})
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key);
}

std::string bytes_of(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Three levels below Software are missing at the start, so the first write must also create the
// keys in between. The comparisons include the terminating zero, since a value can be stored
// without one and still look right in an editor.
TEST(WindowsRegistry, SetRegistryStringStoresZeroTerminatedText) {
  std::string key = "Software\\KmindTest\\Deep\\Below";
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KmindTest");
  ASSERT_TRUE(win::set_registry_string(key, std::nullopt, "默认 \"quoted\""));
  ASSERT_TRUE(win::set_registry_string(key, "Empty", ""));
  auto fallback = read_value(key, std::nullopt);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(fallback->data, std::wstring(L"默认 \"quoted\"") + L'\0');
  auto empty = read_value(key, "Empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->data, std::wstring(1, L'\0'));
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KmindTest");
}

// Registers twice from a downloaded program: the first run must make the stable copy, the icon and
// the registry values, and the second must change none of the values.
TEST(WindowsAssociation, WritesTheStableCopyTheIconAndAll22ValuesOnceOver) {
  clear_association();
  WinTempDir dir;
  win::WindowsFileSystem files;
  win::WindowsDesktopSystem system;
  std::string downloads = dir / "Downloads";
  ASSERT_TRUE(system.create_folders(downloads));
  std::string program = downloads + "\\kmind（绿色版）V1.0.56.exe";
  // The explicit length 20 keeps the bytes after the embedded zero, up to and including the
  // literal's own terminator; without it the string would stop at 16 and the copy would be tested
  // on plain text only.
  write_file(program, std::string("MZ program bytes\0\x01\x02", 20));

  desktop::DesktopPlaces places;
  places.program_path = program;
  places.executable_suffix = ".exe";
  places.local_app_data = dir / "Local";
  desktop::Desktop desktop{files, system, places, {}};
  desktop::register_file_association(desktop);

  std::string folder = dir / "Local\\kmind";
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Downloads", "Local"}));
  EXPECT_EQ(testing::WinTempDir::names_in(folder), (std::vector<std::string>{"kmind.exe", "kmind.ico"}));
  EXPECT_EQ(read_file(folder + "\\kmind.exe"), read_file(program));
  EXPECT_EQ(read_file(folder + "\\kmind.ico"), bytes_of(win::document_icon()));

  std::string stable = folder + "\\kmind.exe";
  // The expected values come from the function that registration relies on too, so the loop proves
  // that they are stored as listed. The count and the one command spelled out below pin the list
  // itself.
  auto expected = desktop::association_registry_values(stable, folder + "\\kmind.ico");
  ASSERT_EQ(expected.size(), 22u);
  // Index 15 depends on the order of the list; inserting a value ahead of it means changing this
  // number.
  EXPECT_EQ(expected[15].data, "\"" + stable + "\" \"%1\"") << "the ProgID's open command";
  for (const auto& value : expected) {
    auto read = read_value(value.key, value.name);
    ASSERT_TRUE(read) << value.key << " " << value.name.value_or("(default)");
    EXPECT_EQ(read->type, static_cast<DWORD>(REG_SZ)) << value.key;
    EXPECT_EQ(read->data, win::widen(value.data) + L'\0') << value.key << " " << value.name.value_or("(default)");
  }
  auto first = association_snapshot();
  // Counts what lies under the snapshot's roots. The .tqmind key is outside them, hence its own
  // check just below.
  EXPECT_EQ(first.size(), 22u);  // nothing else written
  win::RegistryKey tq;
  EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\.tqmind", 0, KEY_READ, tq.out()), ERROR_SUCCESS);

  desktop::register_file_association(desktop);
  EXPECT_EQ(association_snapshot(), first);
  EXPECT_EQ(testing::WinTempDir::names_in(folder), (std::vector<std::string>{"kmind.exe", "kmind.ico"}));
  clear_association();
}

// Covers two starts in turn: from the stable copy itself, which must be left as it is while the
// icon is still added, and from another program while the stable copy is in use.
TEST(WindowsAssociation, RunningStableCopyIsNotCopiedAndABusyCopyStays) {
  clear_association();
  WinTempDir dir;
  win::WindowsFileSystem files;
  win::WindowsDesktopSystem system;
  std::string folder = dir / "Local\\kmind";
  ASSERT_TRUE(system.create_folders(folder));
  std::string stable = folder + "\\kmind.exe";
  write_file(stable, "stable copy");

  desktop::DesktopPlaces places;
  places.program_path = stable;
  places.local_app_data = dir / "Local";
  desktop::Desktop from_stable{files, system, places, {}};
  desktop::register_file_association(from_stable);
  EXPECT_EQ(read_file(stable), "stable copy");
  EXPECT_EQ(testing::WinTempDir::names_in(folder), (std::vector<std::string>{"kmind.exe", "kmind.ico"}));

  // Another copy starts while the stable copy is held open without delete sharing (as a
  // running program is): the old copy stays and no temporary is left.
  std::string other = dir / "other.exe";
  write_file(other, "other program");
  // Sharing only reads lets others open the file for reading, while writing, deleting or replacing
  // it fails until the handle is closed. The handle must stay open across the registration below.
  HANDLE busy = ::CreateFileW(win::native_path(stable).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  places.program_path = other;
  desktop::Desktop from_other{files, system, places, {}};
  desktop::register_file_association(from_other);
  ::CloseHandle(busy);
  EXPECT_EQ(read_file(stable), "stable copy");
  EXPECT_EQ(testing::WinTempDir::names_in(folder), (std::vector<std::string>{"kmind.exe", "kmind.ico"}));
  auto command = read_value("Software\\Classes\\KorvelMindmap.kmind\\shell\\open\\command", std::nullopt);
  ASSERT_TRUE(command);
  // The association still names the stable copy, although it could not be refreshed and another
  // program made the registration.
  EXPECT_EQ(command->data, win::widen("\"" + stable + "\" \"%1\"") + L'\0');
  clear_association();
}

// Leaving local_app_data unset makes the program's own folder take its place, so the copy and icon
// appear next to portable.exe without a kmind subfolder.
TEST(WindowsAssociation, WithoutLocalAppDataTheCopyLandsBesideTheProgram) {
  clear_association();
  WinTempDir dir;
  win::WindowsFileSystem files;
  win::WindowsDesktopSystem system;
  std::string program = dir / "portable.exe";
  write_file(program, "portable");
  desktop::DesktopPlaces places;
  places.program_path = program;
  desktop::Desktop desktop{files, system, places, {}};
  desktop::register_file_association(desktop);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"kmind.exe", "kmind.ico", "portable.exe"}));
  auto icon = read_value("Software\\Classes\\KorvelMindmap.kmind\\DefaultIcon", std::nullopt);
  ASSERT_TRUE(icon);
  // The icon value is the quoted path followed by the index of the icon, so the stored text ends
  // in ",0".
  EXPECT_EQ(icon->data, win::widen("\"" + (dir / "kmind.ico") + "\",0") + L'\0');
  clear_association();
}

TEST(WindowsAssociation, MaintenanceEndsWithTheAssociationInPlace) {
  clear_association();
  WinTempDir dir;
  win::WindowsFileSystem files;
  win::WindowsDesktopSystem system;
  std::string program = dir / "kmind（绿色版）V1.0.56.exe";
  write_file(program, "program");
  write_file(dir / "kmind（绿色版）V1.0.50.exe", "older");
  // Every step runs (the scripts start and end; this system's PowerShell does nothing
  // with them), the older portable copy goes, and the association is in place at the end.
  desktop::DesktopPlaces places;
  places.program_path = program;
  places.executable_suffix = ".exe";
  places.local_app_data = dir / "Local";
  desktop::Desktop desktop{files, system, places, {}};
  desktop::run_install_maintenance(desktop);
  // The 1.0.50 copy is gone and the running 1.0.56 remains; the new Local folder holds the stable
  // copy.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Local", "kmind（绿色版）V1.0.56.exe"}));
  std::string folder = dir / "Local\\kmind";
  // Checks only that each value exists; the stored text is compared in the test that registers
  // twice.
  for (const auto& value : desktop::association_registry_values(folder + "\\kmind.exe", folder + "\\kmind.ico"))
    EXPECT_TRUE(read_value(value.key, value.name)) << value.key;
  clear_association();
}

// Walks the icon file by its layout: a 6-byte header, six 16-byte directory entries, then the
// images. The first image must therefore start at 6 + 96 = 102.
TEST(WindowsIcon, HoldsSixRgbaPngImagesInTheGivenOrder) {
  auto icon = win::document_icon();
  ASSERT_GE(icon.size(), 6u + 6 * 16);
  auto u16 = [&](std::size_t at) { return icon[at] | (icon[at + 1] << 8); };
  // The upper half is widened to unsigned before the shift, so a value with its top bit set does
  // not overflow an int.
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16); };
  EXPECT_EQ(u16(0), 0);
  EXPECT_EQ(u16(2), 1);
  ASSERT_EQ(u16(4), 6);
  // One byte cannot hold 256, so the format writes that width and height as 0.
  const int sizes[] = {32, 16, 24, 48, 64, 0};
  std::size_t next = 6 + 6 * 16;
  for (int i = 0; i < 6; ++i) {
    std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    EXPECT_EQ(icon[entry], sizes[i]);
    EXPECT_EQ(icon[entry + 1], sizes[i]);
    EXPECT_EQ(icon[entry + 2], 0);
    EXPECT_EQ(u16(entry + 4), 0);
    EXPECT_EQ(u16(entry + 6), 32);
    std::uint32_t size = u32(entry + 8), offset = u32(entry + 12);
    // Each image must start where the previous one ended, so a gap or an overlap fails here.
    EXPECT_EQ(offset, next);
    // Fatal on purpose: the reads below index from this offset and would leave the buffer if the
    // image did not fit.
    ASSERT_LE(offset + size, icon.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&icon[offset]), 8), "\x89PNG\r\n\x1a\n");
    // In a PNG, 8 bytes of signature, 8 of chunk length and type, and 8 of width and height come
    // first, which puts the bit depth at 24 and the colour type at 25.
    EXPECT_EQ(icon[offset + 24], 8);  // bit depth
    EXPECT_EQ(icon[offset + 25], 6);  // RGBA
    next = offset + size;
  }
  // No bytes may follow the last image.
  EXPECT_EQ(next, icon.size());
}

TEST(WindowsPortableCopies, OlderCopiesBesideTheRunningOneGo) {
  WinTempDir dir;
  win::WindowsFileSystem files;
  win::WindowsDesktopSystem system;
  const char* names[] = {"kmind（绿色版）V1.0.56.exe", "kmind（绿色版）V1.0.55.exe", "Korvel导图(绿色版)V1.0.9.exe",
                         "kmind（绿色版）V1.0.exe",    "KMIND(绿色版)V0.9.EXE",     "kmind（绿色版）V1.1.exe",
                         "kmind（绿色版）V1.0.56 (1).exe", "kmind（绿色版）V1.00.56.exe", "notes.txt"};
  for (const char* name : names) write_file(dir / name, "x");
  ASSERT_TRUE(system.create_folders(dir / "kmind（绿色版）V0.1.exe"));  // a folder stays
  desktop::DesktopPlaces places;
  places.program_path = dir / "kmind（绿色版）V1.0.56.exe";
  places.executable_suffix = ".exe";
  desktop::Desktop desktop{files, system, places, {}};
  desktop::remove_old_portable_copies(desktop);
  std::vector<std::string> left = {"kmind（绿色版）V0.1.exe", "kmind（绿色版）V1.0.56 (1).exe",
                                   "kmind（绿色版）V1.0.56.exe", "kmind（绿色版）V1.00.56.exe",
                                   "kmind（绿色版）V1.1.exe",   "notes.txt"};
  // The comparison with names() depends on order, so the expected list is sorted rather than kept
  // in order by hand.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(dir.names(), left);
}

}  // namespace
}  // namespace korvel
