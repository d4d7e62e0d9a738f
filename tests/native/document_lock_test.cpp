/*
 * Checks how a document path becomes a key, how that key names a lock file and a marker file, and
 * how a second process is turned away while the first holds the lock. The holder takes the lock
 * and then writes a marker with its process id, window handle and key path, which a refused
 * process reads to raise that window. Most tests use simulated processes from World, but the last
 * one takes real POSIX locks and starts real child processes.
 */
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "documents/commands.h"
#include "documents/document_lock.h"
#include "platform/posix/posix.h"
#include "services_fixture.h"

extern char** environ;

namespace korvel {
namespace {

using testing::World;

TEST(DocumentKey, TagIsSipHashOfThePathAndFF) {
  // Both file names are built from this tag, so a change in the hash would make processes contend
  // for different files.
  EXPECT_EQ(document_tag("\\\\?\\c:\\maps\\plan.xmind"), "87c0cb36979cdbf5");
  EXPECT_EQ(lock_file_name("87c0cb36979cdbf5"), "KorvelMindmapProject_87c0cb36979cdbf5.lock");
  EXPECT_EQ(marker_file_name("87c0cb36979cdbf5"), "kmind-open-87c0cb36979cdbf5.window");
}

TEST(DocumentKey, CanonicalPathsAndNotYetExistingTargets) {
  World world;
  platform::posix::PosixFileSystem files;
  std::string real = world.docs.write("Plan.kmind", "{}");
  std::filesystem::create_directory(world.docs / "sub");
  std::filesystem::create_symlink(world.docs.path(), world.docs / "link");
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // An existing file is known by its identity, whatever name leads to it: a hard link too.
  std::string identity = "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  EXPECT_EQ(document_key(files, world.docs / "sub/../Plan.kmind").key_path, identity);
  EXPECT_EQ(document_key(files, world.docs / "link/Plan.kmind").tag, document_key(files, real).tag);
  std::filesystem::create_hard_link(real, world.docs / "Second.kmind");
  EXPECT_EQ(document_key(files, world.docs / "Second.kmind").tag, document_key(files, real).tag);
  EXPECT_TRUE(is_same_document(files, real, world.docs / "Second.kmind"));
  // Linux names are case-sensitive: another spelling is another document.
  world.docs.write("plan.kmind", "{}");
  EXPECT_NE(document_key(files, world.docs / "plan.kmind").tag, document_key(files, real).tag);
  EXPECT_FALSE(is_same_document(files, real, world.docs / "plan.kmind"));
  // A file that does not exist yet: its canonical folder and its name.
  EXPECT_EQ(document_key(files, world.docs / "link/New.kmind").key_path, *files.canonical(world.docs.path()) + "/New.kmind");
  // With no folder to canonicalise, the path is kept as it was given.
  EXPECT_EQ(document_key(files, "no/such/folder/x.kmind").key_path, "no/such/folder/x.kmind");
}

TEST(LockMarker, Parsing) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The process id is unsigned 32-bit and the window signed 64-bit: 4294967296 is 2^32 and
  // 9223372036854775808 is 2^63, each one past its limit. A single plus sign is accepted, a
  // leading space is not. The path may not be empty, and lines after it are ignored.
  const Case cases[] = {
      {"12\n-5\n/a/b.kmind", true},        {"12\r\n+5\r\n/a/b.kmind\r\n", true},
      {"12\n5\n/a/b.kmind\nextra", true},  {"+12\n5\n/a/b.kmind", true},
      {" 12\n5\n/a/b.kmind", false},       {"12\n5", false},
      {"-12\n5\n/a", false},               {"4294967296\n5\n/a", false},
      {"12\n+-5\n/a", false},              {"12\n9223372036854775808\n/a", false},
      {"12\n5\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lock_marker(c.text).has_value(), c.ok) << c.text;
  auto marker = parse_lock_marker("12\r\n-5\r\n/a/b.kmind\r\n");
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->process_id, 12u);
  EXPECT_EQ(marker->window, -5);
  // The carriage return is stripped too; left in, the path would not equal the key it is compared
  // with here.
  EXPECT_EQ(marker->key_path, "/a/b.kmind");
  EXPECT_EQ(format_lock_marker({7, -3, "/x"}), "7\n-3\n/x");
}

TEST(DocumentLock, SecondHolderRaisesTheFirstWindowAndFails) {
  World world;
  auto first = world.process(100);
  auto second = world.process(200);
  std::string doc = world.docs.write("Plan.kmind", "{}");
  auto held = acquire_document_lock(lock_services(first->services), doc);
  ASSERT_TRUE(held);
  // Taking the lock does not write the marker; the holder does that as a separate step.
  ASSERT_TRUE(write_lock_marker(lock_services(first->services), *held, first->window));
  std::string marker = testing::read_file(held->marker_path());
  EXPECT_EQ(marker, "100\n" + std::to_string(first->window.handle) + "\n" + document_key(first->files, doc).key_path);

  // Tells the second process's fake that this handle belongs to process 100, the id in the marker.
  // The window is raised only when the two agree.
  second->windows.windows[first->window.handle] = 100;
  auto refused = acquire_document_lock(lock_services(second->services), doc);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "该文件已在另一个窗口中打开");
  EXPECT_EQ(second->windows.raised, std::vector<std::int64_t>{first->window.handle});
  EXPECT_EQ(second->locks.pauses, 0);

  // A window of another process, or none: nothing raised, no further attempts.
  second->windows = {};
  EXPECT_FALSE(acquire_document_lock(lock_services(second->services), doc));
  EXPECT_TRUE(second->windows.raised.empty());
  EXPECT_EQ(second->locks.pauses, 0);

  // No marker: twenty reads, each followed by a pause.
  std::filesystem::remove(held->marker_path());
  EXPECT_FALSE(acquire_document_lock(lock_services(second->services), doc));
  // The count was still 0 before this attempt, so all twenty pauses belong to it.
  EXPECT_EQ(second->locks.pauses, 20);

  // Released: the marker is gone and the next process gets the document.
  std::string marker_path = held->marker_path();
  // The new lock is taken before the assignment drops the old one, and that drop releases
  // Plan.kmind and removes its marker.
  held = acquire_document_lock(lock_services(second->services), world.docs.write("Other.kmind", ""));
  EXPECT_FALSE(std::filesystem::exists(marker_path));
  EXPECT_TRUE(acquire_document_lock(lock_services(second->services), doc));
}

TEST(DocumentLock, LockServiceFailures) {
  World world;
  auto p = world.process(1);
  std::string doc = world.docs.write("Plan.kmind", "{}");
  p->locks.folder_available = false;
  // A missing folder and a failing lock call give the same message, distinct from the one for a
  // document already open.
  EXPECT_EQ(acquire_document_lock(lock_services(p->services), doc).error(), "无法建立文件占用保护");
  p->locks.folder_available = true;
  p->locks.locks_available = false;
  EXPECT_EQ(acquire_document_lock(lock_services(p->services), doc).error(), "无法建立文件占用保护");
}

TEST(PosixLocks, OneHolderAcrossProcessesAndNotInheritedByChildren) {
  platform::posix::PosixLockSystem locks;
  auto folder = locks.private_folder();
  ASSERT_TRUE(folder) << folder.error();
  struct stat st;
  // lstat does not follow links, so the mode checked is that of the entry itself.
  ASSERT_EQ(lstat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The process id keeps test runs going on at the same time from contending for one file.
  std::string lock_path = *folder + "/KorvelMindmapProject_test" + std::to_string(getpid()) + ".lock";

  auto held = locks.try_lock(lock_path);
  // Two layers: the outer value says the attempt worked, the inner one that the lock was obtained.
  // A lock held elsewhere is a working attempt with an empty inner value.
  ASSERT_TRUE(held && *held);
  EXPECT_FALSE(*locks.try_lock(lock_path));  // a second open in this process is refused too
  pid_t child = fork();
  if (child == 0) {
    platform::posix::PosixLockSystem theirs;
    auto attempt = theirs.try_lock(lock_path);
    // Exits with 0 only for a clean refusal, so an error in try_lock also fails the test. _exit
    // skips the exit handlers and buffered output copied from the parent.
    _exit(attempt && !*attempt ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another process took a held lock";

  // A program started while the lock is held must not keep it after we let go.
  pid_t sleeper;
  char sleep_name[] = "sleep", seconds[] = "5";
  char* argv[] = {sleep_name, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
  // The sleeper is still running here, so a lock descriptor it had inherited would make the next
  // attempt fail.
  held->reset();
  auto again = locks.try_lock(lock_path);
  EXPECT_TRUE(again && *again) << "the child inherited the lock";
  kill(sleeper, SIGKILL);
  // Reaps the killed child so that it does not stay behind as a zombie.
  waitpid(sleeper, &status, 0);
  again->reset();
  // Releasing the lock also deletes its file.
  EXPECT_FALSE(std::filesystem::exists(lock_path));
}

}  // namespace
}  // namespace korvel
