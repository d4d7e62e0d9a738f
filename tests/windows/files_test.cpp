#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "documents/atomic_write.h"
#include "documents/document_lock.h"
#include "documents/paths.h"
#include "support.h"

namespace korvel {
namespace {

using testing::WinTempDir;
using testing::read_file;
using testing::write_file;
namespace win = platform::windows;

TEST(WindowsAtomicWrite, LeavesOnlyTheTargetWhetherNewOrReplaced) {
  WinTempDir dir;
  win::WindowsFileSystem files;
  std::string target = dir / "Plan.kmind";
  ASSERT_TRUE(write_file_atomically(files, target, std::string_view("first")));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Plan.kmind"});
  ASSERT_TRUE(write_file_atomically(files, target, std::string_view("second, longer")));
  EXPECT_EQ(read_file(target), "second, longer");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Plan.kmind"});
  // "/" separators reach the system as "\".
  std::string mixed = dir.path() + "/Mixed.kmind";
  ASSERT_TRUE(write_file_atomically(files, mixed, std::string_view("x")));
  EXPECT_EQ(read_file(dir / "Mixed.kmind"), "x");
  // A bare name is written in the current folder, its temporary there too.
  wchar_t before[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(::SetCurrentDirectoryW(win::native_path(dir.path()).c_str()));
  Status bare = write_file_atomically(files, "Bare.kmind", std::string_view("bare"));
  ::SetCurrentDirectoryW(before);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Bare.kmind", "Mixed.kmind", "Plan.kmind"}));
}

TEST(WindowsAtomicWrite, TargetHeldWithoutDeleteSharingKeepsItsContent) {
  WinTempDir dir;
  win::WindowsFileSystem files;
  std::string target = dir / "Held.kmind";
  write_file(target, "old content");
  // Another program has it open without delete sharing: it cannot be moved aside.
  HANDLE other = ::CreateFileW(win::native_path(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  Status written = write_file_atomically(files, target, std::string_view("new"));
  ::CloseHandle(other);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Held.kmind"});
}

TEST(WindowsAtomicWrite, FailedMoveIntoPlacePutsTheBackupBack) {
  WinTempDir dir;
  win::WindowsFileSystem files;
  std::string target = dir / "Plan.kmind";
  std::string temporary = dir / ".Plan.kmind.7.tmp";
  write_file(target, "old");
  write_file(temporary, "new");
  // The temporary cannot be moved while this handle, without delete sharing, is open.
  HANDLE pinned = ::CreateFileW(win::native_path(temporary).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(pinned, INVALID_HANDLE_VALUE);
  Status moved = files.rename_replacing(temporary, target);
  ::CloseHandle(pinned);
  EXPECT_FALSE(moved);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{".Plan.kmind.7.tmp", "Plan.kmind"}));
}

TEST(WindowsAtomicWrite, ReadersSeeTheOldOrTheNewContentNeverPart) {
  WinTempDir dir;
  win::WindowsFileSystem files;
  std::string target = dir / "Big.kmind";
  const std::string a(1 << 20, 'a');
  const std::string b(3 << 19, 'b');
  ASSERT_TRUE(write_file_atomically(files, target, std::string_view(a)));

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      HANDLE file = ::CreateFileW(win::native_path(target).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) continue;  // between the two renames
      std::string content(b.size() + 1, '\0');
      DWORD got = 0, total = 0;
      while (::ReadFile(file, content.data() + total, static_cast<DWORD>(content.size() - total), &got, nullptr) &&
             got > 0)
        total += got;
      ::CloseHandle(file);
      content.resize(total);
      ++reads;
      if (content != a && content != b) ++torn;
    }
  });
  int failures = 0;
  for (int i = 0; i < 30; ++i)
    if (!write_file_atomically(files, target, std::string_view(i % 2 ? a : b))) ++failures;
  done = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(read_file(target), a);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Big.kmind"});
}

TEST(WindowsPaths, CanonicalFormIsTheFinalPathAndIdentityIgnoresAsciiCase) {
  WinTempDir dir;
  win::WindowsFileSystem files;
  std::string target = dir / "Plan.kmind";
  write_file(target, "x");
  auto canonical = files.canonical(target);
  ASSERT_TRUE(canonical) << canonical.error();
  EXPECT_TRUE(canonical->starts_with("\\\\?\\")) << *canonical;
  EXPECT_TRUE(canonical->ends_with("\\Plan.kmind")) << *canonical;

  std::string upper = target;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  EXPECT_TRUE(is_same_document(files, target, upper));
  EXPECT_EQ(document_key(files, target).tag, document_key(files, upper).tag);
  EXPECT_FALSE(is_same_document(files, target, dir / "Other.kmind"));
  // Not there yet: known by the canonical folder and the name.
  EXPECT_EQ(canonical_document_path(files, dir / "New.kmind"),
            canonical->substr(0, canonical->size() - std::string("Plan.kmind").size()) + "New.kmind");
  EXPECT_FALSE(files.canonical(dir / "missing.kmind"));
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

TEST(WindowsPaths, DriveRootsAndBothSeparators) {
  struct Case {
    const char* path;
    const char* parent;  // "-" for none
    const char* name;
  } cases[] = {
      {"C:\\Maps\\Plan.kmind", "C:\\Maps", "Plan.kmind"},
      {"C:\\Plan.kmind", "C:\\", "Plan.kmind"},
      {"C:/Maps/Plan.kmind", "C:/Maps", "Plan.kmind"},
      {"C:\\Maps\\\\Plan.kmind\\", "C:\\Maps", "Plan.kmind"},
      {"\\\\?\\C:\\Maps\\Plan.kmind", "\\\\?\\C:\\Maps", "Plan.kmind"},
      {"Plan.kmind", "", "Plan.kmind"},
      {"C:\\", "-", "-"},
  };
  for (const auto& c : cases) {
    auto parent = path_parent(c.path);
    auto name = path_file_name(c.path);
    EXPECT_EQ(parent.value_or("-"), c.parent) << c.path;
    EXPECT_EQ(name.value_or("-"), c.name) << c.path;
  }
  EXPECT_EQ(path_join("C:\\Maps", "a"), "C:\\Maps\\a");
  EXPECT_EQ(path_join("C:\\", "a"), "C:\\a");
  EXPECT_EQ(path_join("C:/Maps/", "a"), "C:/Maps/a");
  EXPECT_EQ(path_folder("C:\\Plan.kmind"), "C:\\");
}

TEST(WindowsPaths, KeyOfTheExtendedFormIsItsLowerCaseTag) {
  win::WindowsFileSystem files;
  std::string key = files.comparable("\\\\?\\C:\\Maps\\Plan.xmind");
  EXPECT_EQ(key, "\\\\?\\c:\\maps\\plan.xmind");
  EXPECT_EQ(document_tag(key), "87c0cb36979cdbf5");
  // Only A to Z fold: other letters keep their case.
  EXPECT_EQ(files.comparable("C:\\ÄÖ\\Σ"), "c:\\ÄÖ\\Σ");
}

}  // namespace
}  // namespace korvel
