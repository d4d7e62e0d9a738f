/*
 * Checks that saving a document replaces the target in one step: readers find the old content or
 * the new, and a refused write leaves nothing extra in the folder. Plain cases run on the real
 * POSIX file system. Others use the fake one, which still works on real files but records its
 * calls and fails a step on request. The last test forks a writer and kills it, as no injected
 * error can stand in for sudden death.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "documents/atomic_write.h"
#include "documents/utf8.h"
#include "platform/fake/fake_services.h"
#include "platform/posix/posix.h"
#include "memory_held_file.h"
#include "temp_dir.h"

namespace korvel {
namespace {

using testing::TempDir;

TEST(AtomicWrite, NewAndReplacedFilesLeaveOnlyTheTarget) {
  TempDir dir;
  platform::posix::PosixFileSystem files;
  std::string target = dir / "Plan.kmind";
  ASSERT_TRUE(write_file_atomically(files, target, std::string_view("old")));
  EXPECT_EQ(dir.names(), std::set<std::string>{"Plan.kmind"});
  // The second write puts a new file in place of this one, so the mode survives only if it is
  // carried over. An unusual 0640 shows that it was.
  chmod(target.c_str(), 0640);
  ASSERT_TRUE(write_file_atomically(files, target, std::string_view("new content")));
  EXPECT_EQ(testing::read_file(target), "new content");
  EXPECT_EQ(dir.names(), std::set<std::string>{"Plan.kmind"});
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicWrite, TemporaryNames) {
  EXPECT_EQ(temporary_name_for("/d/Plan.kmind", "17"), ".Plan.kmind.17.tmp");
  // The byte 0xff cannot occur in UTF-8, and "/" below has no file name at all, so both fall back
  // to the fixed stem.
  EXPECT_EQ(temporary_name_for("/d/bad\xff", "17"), ".mind-map.17.tmp");
  EXPECT_EQ(temporary_name_for("/", "17"), ".mind-map.17.tmp");
  // A long Chinese name is cut on a character boundary to fit 255 bytes.
  std::string title;
  // Each character takes 3 bytes: 240 + 6 for ".kmind" + 1 for the leading dot + 24 for the stamp
  // and ".tmp" makes 271, which is over 255.
  for (int i = 0; i < 80; ++i) title += "图";
  std::string name = temporary_name_for("/d/" + title + ".kmind", "1700000000000000000");
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with(".1700000000000000000.tmp"));
  EXPECT_TRUE(is_valid_utf8(name));
}

// The target's own name has 246 bytes and fits, but its temporary would not without the cut, and
// the save would fail on a legal title.
TEST(AtomicWrite, LongChineseTitleSaves) {
  TempDir dir;
  platform::posix::PosixFileSystem files;
  std::string title;
  for (int i = 0; i < 80; ++i) title += "图";  // 240 bytes + ".kmind"
  ASSERT_TRUE(write_file_atomically(files, dir / (title + ".kmind"), std::string_view("x")));
  EXPECT_EQ(dir.names(), std::set<std::string>{title + ".kmind"});
}

TEST(AtomicWrite, BareNameWritesInTheCurrentFolder) {
  TempDir dir;
  platform::FakeFileSystem files;
  char previous[4096];
  ASSERT_TRUE(getcwd(previous, sizeof previous));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Status written = write_file_atomically(files, "bare.kmind", std::string_view("b"));
  // The working folder belongs to the whole process, so it is restored before the result is
  // asserted; a failure must not leave later tests in a deleted folder.
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_TRUE(written);
  EXPECT_EQ(dir.names(), std::set<std::string>{"bare.kmind"});
  bool temporary_here = false;
  for (const auto& call : files.calls) temporary_here |= call.starts_with("create ./.bare.kmind.");
  EXPECT_TRUE(temporary_here);
}

TEST(AtomicWrite, EveryFailureKeepsTheOldContentAndNoTemporary) {
  const char* steps[] = {"create", "chmod", "write", "sync", "close", "rename"};
  for (const char* step : steps) {
    TempDir dir;
    platform::FakeFileSystem files;
    std::string target = dir.write("Plan.kmind", "old");
    // The fake fails the step of this name, so each round stops the write one stage later, up to
    // the rename itself.
    files.fail.insert(step);
    Status written = write_file_atomically(files, target, std::string_view("new"));
    ASSERT_FALSE(written) << step;
    EXPECT_TRUE(written.error().find("(os error") != std::string::npos) << step;
    EXPECT_EQ(testing::read_file(target), "old") << step;
    EXPECT_EQ(dir.names(), std::set<std::string>{"Plan.kmind"}) << step;
  }
  // Without an old file nothing at all remains.
  TempDir dir;
  platform::FakeFileSystem files;
  files.fail.insert("rename");
  EXPECT_FALSE(write_file_atomically(files, dir / "new.kmind", std::string_view("x")));
  EXPECT_TRUE(dir.names().empty());
}

using testing::MemoryHeldFile;

// A held file is written in pieces: all of it, in order, over an old file as over none;
// a read or write that fails part-way leaves the old content and no temporary.
TEST(AtomicWrite, HeldFileIsWrittenWholeOrNotAtAll) {
  std::string text;
  // About 2.5 MiB, so the text spans several pieces; the numbered lines make a lost, repeated or
  // swapped piece show in the comparison.
  for (int i = 0; text.size() < (std::size_t{5} << 20) / 2; ++i) text += "主题 " + std::to_string(i) + "\n";
  for (bool replaces : {false, true}) {
    TempDir dir;
    platform::FakeFileSystem files;
    std::string target = dir / "Plan.kmind";
    if (replaces) dir.write("Plan.kmind", "old");
    ASSERT_TRUE(write_file_atomically(files, target, MemoryHeldFile(text))) << replaces;
    EXPECT_EQ(testing::read_file(target), text) << replaces;
    EXPECT_EQ(dir.names(), std::set<std::string>{"Plan.kmind"}) << replaces;
  }
  struct Case {
    const char* name;
    std::uint64_t broken_from;
    const char* failing_step;
  };
  // Reads fail from the offset broken_from on: 1 MiB lies inside the text, 0 breaks the first
  // read, and UINT64_MAX is never reached, which leaves only the write to fail.
  const Case cases[] = {{"read fails after the first piece", std::uint64_t{1} << 20, nullptr},
                        {"read fails at once", 0, nullptr},
                        {"write fails", UINT64_MAX, "write"}};
  for (const auto& c : cases) {
    TempDir dir;
    platform::FakeFileSystem files;
    std::string target = dir.write("Plan.kmind", "old");
    if (c.failing_step) files.fail.insert(c.failing_step);
    EXPECT_FALSE(write_file_atomically(files, target, MemoryHeldFile(text, c.broken_from))) << c.name;
    EXPECT_EQ(testing::read_file(target), "old") << c.name;
    EXPECT_EQ(dir.names(), std::set<std::string>{"Plan.kmind"}) << c.name;
  }
}

TEST(AtomicWrite, FolderIsFlushedAfterTheRename) {
  TempDir dir;
  platform::FakeFileSystem files;
  ASSERT_TRUE(write_file_atomically(files, dir / "a.kmind", std::string_view("x")));
  ASSERT_FALSE(files.calls.empty());
  // A rename is durable only once its folder is flushed, so this must be the last call.
  EXPECT_EQ(files.calls.back(), "sync_folder " + dir.path());
}

// A child writes the two contents in turn until it is killed at a random moment; the
// target must always hold one of them whole.
TEST(AtomicWrite, SurvivesBeingKilledAtAnyMoment) {
  TempDir dir;
  std::string target = dir / "crash.kmind";
  // Different letters and lengths make a mixture or a cut-off file equal to neither content.
  const std::string first(256 * 1024, 'A');
  const std::string second(300 * 1024, 'B');
  platform::posix::PosixFileSystem files;
  ASSERT_TRUE(write_file_atomically(files, target, std::string_view(first)));
  std::mt19937 random(12345);
  int kills = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (kills < 300 && std::chrono::steady_clock::now() < deadline) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot run the parent's cleanup and delete the
      // shared folder.
      for (int i = 0;; ++i) (void)write_file_atomically(files, target, std::string_view(i % 2 ? first : second));
    }
    usleep(std::uniform_int_distribution<int>(0, 8000)(random));
    kill(child, SIGKILL);
    int status = 0;
    // Reaping the child first means that nobody is writing when the target is read. Leftover
    // temporaries are not checked, since a killed writer cannot remove its own.
    waitpid(child, &status, 0);
    ++kills;
    std::string content = testing::read_file(target);
    ASSERT_TRUE(content == first || content == second) << "torn file after kill " << kills << ", size "
                                                        << content.size();
  }
  // On a slow machine the deadline may end the loop early; fewer than 20 kills would prove too
  // little.
  EXPECT_GE(kills, 20);
}

}  // namespace
}  // namespace korvel
