// Saving and locking where files are not plain: links, hard links, other owners, long and
// non-UTF-8 names, left-over temporaries, unusable lock folders, NUL in names.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "documents/atomic_write.h"
#include "documents/commands.h"
#include "documents/document_lock.h"
#include "documents/paths.h"
#include "documents/shown_paths.h"
#include "host/dispatcher.h"
#include "host/window_title.h"
#include "platform/posix/posix.h"
#include "services_fixture.h"

namespace korvel {
namespace {

using testing::Process;
using testing::TempDir;
using testing::World;

// No BlobStore is injected, so the tests going through here pass their content as a plain string.
std::string call(Process& p, std::string_view name, const Json& args) {
  auto answer = dispatch_command(name, &args, Injected{p.state, p.window, p.services});
  if (!answer) return "unknown";
  return (answer->ok ? "ok:" : "error:") + answer->payload;
}

// With saveAs false, a window that has a current document saves to it, and one that has none asks
// through the dialog. With rename set, the current file takes the suggested name.
Json save_args(const std::string& content, const std::string& name, bool rename = false) {
  return {{"content", content}, {"suggestedName", name}, {"saveAs", false}, {"renameCurrent", rename}};
}

// lstat looks at the link itself; stat would follow it and the S_ISLNK checks could not succeed.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Tries the lock as one more process and gives it up when the temporary result is destroyed, so
// asking does not leave the document held.
bool can_take(World& world, const std::string& path) {
  auto other = world.process(999);
  return acquire_document_lock(lock_services(other->services), path).ok();
}

// Opens and activates a document the way the page does.
void open_and_activate(Process& p, const std::string& path) {
  // A failed ASSERT returns from this helper only; the calling test goes on, and its later checks
  // may then fail as a consequence.
  ASSERT_TRUE(call(p, "open_dropped_project", {{"paths", {path}}}).starts_with("ok:"));
  ASSERT_EQ(call(p, "activate_project_path", {{"path", path}}), "ok:null");
}

TEST(SaveThroughLinks, TheLinkStaysALinkAndItsTargetIsWrittenAndLocked) {
  World world;
  auto p = world.process(1);
  std::filesystem::create_directory(world.docs / "real");
  std::string real = world.docs.write("real/Plan.kmind", "{}");
  ::chmod(real.c_str(), 0640);
  std::string link = world.docs / "Link.kmind";
  // The link text is relative, so it is resolved against the folder of the link and not the
  // working directory of the test.
  std::filesystem::create_symlink("real/Plan.kmind", link);
  open_and_activate(*p, link);
  ASSERT_TRUE(call(*p, "save_project", save_args("new", "Link.kmind")).starts_with("ok:"));
  // Renaming a temporary onto the link's own path would turn the link into a plain file and leave
  // the real document with its old content. The save therefore has to resolve the link first.
  EXPECT_TRUE(S_ISLNK(stat_of(link).st_mode));
  EXPECT_EQ(testing::read_file(real), "new");
  EXPECT_EQ(stat_of(real).st_mode & 07777, 0640u);
  // The listing does not descend into "real", so this shows only that no temporary stayed beside
  // the link.
  EXPECT_EQ(world.docs.names(), (std::set<std::string>{"Link.kmind", "real"}));
  // What is written is what is locked, under either name.
  EXPECT_FALSE(can_take(world, real));
  EXPECT_FALSE(can_take(world, link));

  // A link whose target does not exist yet: the target is created, the link kept.
  std::string dangling = world.docs / "Later.kmind";
  std::filesystem::create_symlink("real/Later.kmind", dangling);
  platform::posix::PosixFileSystem files;
  ASSERT_TRUE(write_file_atomically(files, dangling, std::string_view("later")));
  EXPECT_TRUE(S_ISLNK(stat_of(dangling).st_mode));
  EXPECT_EQ(testing::read_file(world.docs / "real/Later.kmind"), "later");
}

TEST(SaveThroughLinks, AHardLinkIsTheSameDocumentAndKeepsSharingTheContent) {
  World world;
  auto first = world.process(1);
  auto second = world.process(2);
  std::string doc = world.docs.write("Plan.kmind", "{}");
  std::string other_name = world.docs / "Copy.kmind";
  std::filesystem::create_hard_link(doc, other_name);
  open_and_activate(*first, doc);
  ASSERT_TRUE(call(*second, "open_dropped_project", {{"paths", {other_name}}}).starts_with("ok:"));
  // The two paths differ as text but lead to one inode, so the lock has to identify the file and
  // not its name. Opening was still allowed; the refusal comes with the activation.
  EXPECT_EQ(call(*second, "activate_project_path", {{"path", other_name}}), "error:该文件已在另一个窗口中打开");

  // A file with other names is written in place: both names see the new content, and the
  // lock still covers both.
  ino_t inode = stat_of(doc).st_ino;
  ASSERT_TRUE(call(*first, "save_project", save_args("saved", "Plan.kmind")).starts_with("ok:"));
  // Replacing the file by rename would give Plan.kmind a new inode, leaving Copy.kmind with the
  // old content and the two names no longer one document.
  EXPECT_EQ(stat_of(doc).st_ino, inode);
  EXPECT_EQ(testing::read_file(other_name), "saved");
  EXPECT_EQ(world.docs.names(), (std::set<std::string>{"Copy.kmind", "Plan.kmind"}));
  EXPECT_FALSE(can_take(world, other_name));
}

TEST(SaveOwnership, OwnerAndGroupAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  platform::posix::PosixFileSystem files;
  std::string target = dir.write("Plan.kmind", "old");
  // User and group get different numbers so that swapping them would be noticed. A replacement
  // file created by this process would otherwise belong to root.
  ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
  ::chmod(target.c_str(), 0664);
  ASSERT_TRUE(write_file_atomically(files, target, std::string_view("new")));
  struct stat st = stat_of(target);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(testing::read_file(target), "new");
}

TEST(SaveOwnership, WhereTheOwnerCannotBeKeptTheFileIsWrittenInPlaceAfterABackup) {
  TempDir dir;
  platform::FakeFileSystem files;
  std::string target = dir.write("Plan.kmind", "old content");
  ino_t inode = stat_of(target).st_ino;
  // This entry stays for the rest of the test, so every later save here also takes the in-place
  // road.
  files.fail.insert("chown");
  ASSERT_TRUE(write_file_atomically(files, target, std::string_view("new")));
  EXPECT_EQ(stat_of(target).st_ino, inode);
  EXPECT_EQ(testing::read_file(target), "new");
  EXPECT_EQ(dir.names(), std::set<std::string>{"Plan.kmind"});

  // Writing fails half-way: the old content is written back and the backup goes.
  files.fail_once.insert("write");
  EXPECT_FALSE(write_file_atomically(files, target, std::string_view("never")));
  EXPECT_EQ(testing::read_file(target), "new");
  EXPECT_EQ(dir.names(), std::set<std::string>{"Plan.kmind"});

  // Even writing back fails: the backup beside it keeps the old content.
  files.fail_for["write"] = target;
  EXPECT_FALSE(write_file_atomically(files, target, std::string_view("never")));
  auto names = dir.names();
  ASSERT_EQ(names.size(), 2u);
  // The set is sorted and "." comes before "P", so the first name is the backup.
  std::string backup = *names.begin();
  EXPECT_TRUE(backup.starts_with(".Plan.kmind.") && backup.ends_with(".bak")) << backup;
  // "new" is what the target held before the failed save, so the backup is by now the one intact
  // copy and must not be removed.
  EXPECT_EQ(testing::read_file(dir / backup), "new");
  // The next save that succeeds clears it away.
  files.fail_for.clear();
  ASSERT_TRUE(write_file_atomically(files, target, std::string_view("again")));
  EXPECT_EQ(dir.names(), std::set<std::string>{"Plan.kmind"});

  // No room for the backup: nothing is touched.
  files.fail.insert("copy");
  EXPECT_FALSE(write_file_atomically(files, target, std::string_view("never")));
  EXPECT_EQ(testing::read_file(target), "again");
  EXPECT_EQ(dir.names(), std::set<std::string>{"Plan.kmind"});
}

TEST(SaveLeftovers, TemporariesOfThisTargetLeftByAKilledSaveGo) {
  TempDir dir;
  platform::posix::PosixFileSystem files;
  std::string target = dir.write("Plan.kmind", "old");
  dir.write(".Plan.kmind.1765000000000000001.tmp", "half");
  dir.write(".Plan.kmind.1765000000000000002.bak", "old copy");
  // Not ours: another target's, other names, a link named like ours.
  dir.write(".Other.kmind.1765000000000000003.tmp", "other");
  // The part between the target's name and the suffix must be digits only; 12x is not, so the file
  // is left alone.
  dir.write(".Plan.kmind.12x.tmp", "not a stamp");
  dir.write("Plan.kmind.17.tmp", "no dot");
  // The stamp 4 is all digits and the name would match, so it is being a link that keeps this
  // entry from removal.
  std::filesystem::create_symlink("Plan.kmind", dir / ".Plan.kmind.4.tmp");
  ASSERT_TRUE(write_file_atomically(files, target, std::string_view("new")));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"Plan.kmind", ".Other.kmind.1765000000000000003.tmp",
                                                ".Plan.kmind.12x.tmp", "Plan.kmind.17.tmp", ".Plan.kmind.4.tmp"}));

  // A long name's temporaries carry the cut name, and are found the same way.
  std::string long_name;
  for (int i = 0; i < 83; ++i) long_name += "规";  // 255 bytes with the extension
  std::string long_target = dir / (long_name + ".kmind");
  // The target's name already fills the 255 bytes, leaving no room for the leading dot, the stamp
  // and the suffix. Taking the name from temporary_name_for keeps this test in step with the way
  // the cut is made.
  std::string left = dir.write(temporary_name_for(long_target, "99"), "half");
  ASSERT_TRUE(write_file_atomically(files, long_target, std::string_view("x")));
  EXPECT_FALSE(std::filesystem::exists(left));
}

TEST(FileNames, FitTheNameLimitOnACharacterBoundary) {
  std::string title;
  for (int i = 0; i < 90; ++i) title += "计";  // 270 bytes
  std::string fitted = fit_file_name(title + ".kmind");
  EXPECT_LE(fitted.size(), 255u);
  EXPECT_TRUE(fitted.ends_with(".kmind"));
  // The cut falls on the title, not the extension: 255 less the 6 bytes of .kmind leaves 249,
  // which is exactly 83 of the 90 three-byte characters.
  EXPECT_EQ(fitted.size(), 6u + 83u * 3u);
  EXPECT_EQ(fit_file_name("Plan.kmind"), "Plan.kmind");
  EXPECT_EQ(fit_file_name(std::string(300, 'a')).size(), 255u);
  std::string short_title(300, 'x');
  // Window titles are not bound by the file name limit, so 300 bytes pass unchanged.
  EXPECT_EQ(window_title_text(short_title), short_title);
  std::string huge;
  for (int i = 0; i < 30000; ++i) huge += "题";
  // The title is cut to the largest multiple of three within the limit, so no character is split;
  // a limit of 100 bytes would give 99.
  EXPECT_EQ(window_title_text(huge).size(), kMaxWindowTitleBytes - kMaxWindowTitleBytes % 3);
}

TEST(FileNames, ALongTitleRenamesToACutNameAndTheFirstSaveOffersIt) {
  World world;
  auto p = world.process(1);
  std::string doc = world.docs.write("Plan.kmind", "{}");
  open_and_activate(*p, doc);
  std::string title;
  for (int i = 0; i < 90; ++i) title += "计";
  std::string answer = call(*p, "save_project", save_args("renamed", title + ".kmind", true));
  ASSERT_TRUE(answer.starts_with("ok:")) << answer;
  std::string written = fit_file_name(title + ".kmind");
  // A single remaining name shows that Plan.kmind was renamed rather than kept beside the new
  // file.
  EXPECT_EQ(world.docs.names(), std::set<std::string>{written});
  EXPECT_EQ(testing::read_file(world.docs / written), "renamed");

  auto fresh = world.process(2);
  // This window has no current document, so the save asks for a name even with saveAs false.
  // Canceling is enough here, since only the offered name matters.
  fresh->dialogs.answers.push_back(std::nullopt);
  EXPECT_TRUE(call(*fresh, "save_project", save_args("x", title + ".kmind")).find("\"canceled\":true") !=
              std::string::npos);
  EXPECT_EQ(fresh->dialogs.asked.at(0).default_name, written);
}

TEST(FileNames, ANameThatIsNotUtf8OpensActivatesAndSavesBackToTheSameFile) {
  World world;
  auto p = world.process(1);
  // E4 announces a three-byte UTF-8 sequence, but the n after it is no continuation byte, so the
  // name as a whole is not valid UTF-8.
  std::string raw = world.docs / "Pl\xE4n-\xB5\xC4.kmind";  // Latin-1 and GBK bytes
  { std::ofstream(raw, std::ios::binary) << "{}"; }
  std::string shown = shown_path(p->files, raw);
  EXPECT_NE(shown, raw);
  std::string opened = call(*p, "open_dropped_project", {{"paths", {shown}}});
  ASSERT_TRUE(opened.starts_with("ok:")) << opened;
  // The displayed name is a fallback and not the file's own, so saving under it without a rename
  // must not create a mind-map.kmind.
  EXPECT_NE(opened.find("\"name\":\"mind-map.kmind\""), std::string::npos);
  ASSERT_EQ(call(*p, "activate_project_path", {{"path", shown}}), "ok:null");
  ASSERT_TRUE(call(*p, "save_project", save_args("saved", "mind-map.kmind")).starts_with("ok:"));
  EXPECT_EQ(testing::read_file(raw), "saved");
  EXPECT_EQ(world.docs.names().size(), 1u);
  EXPECT_FALSE(can_take(world, raw));
}

TEST(ArgReader, RefusesNulInPathsNamesAndTitles) {
  World world;
  auto p = world.process(1);
  std::string victim = world.docs.write("victim.txt", "keep");
  // The full string ends in .kmind, yet a system call taking a C string would stop at the NUL and
  // reach victim.txt. That is why the argument has to be refused before it is used as a path.
  std::string nul_path = victim + std::string(1, '\0') + ".kmind";
  struct Case {
    std::string_view command;
    Json args;
    std::string key;
  };
  const Case cases[] = {
      {"activate_project_path", {{"path", nul_path}}, "path"},
      {"open_project_path", {{"path", nul_path}}, "path"},
      {"open_dropped_project", {{"paths", {nul_path}}}, "paths"},
      {"save_project", save_args("x", "victim.txt" + std::string(1, '\0') + ".kmind", true), "suggestedName"},
  };
  for (const auto& c : cases) {
    std::string answer = call(*p, c.command, c.args);
    EXPECT_TRUE(answer.starts_with("error:invalid args `" + c.key + "`")) << answer;
    EXPECT_NE(answer.find("U+0000"), std::string::npos) << answer;
  }
  EXPECT_EQ(testing::read_file(victim), "keep");
  EXPECT_EQ(world.docs.names(), std::set<std::string>{"victim.txt"});
  // The explicit length keeps the NUL and the b; without it the string would end after "a".
  Json args = {{"title", std::string("a\0b", 3)}};
  ArgReader reader("window.set_title", &args);
  EXPECT_FALSE(reader.string("title"));
}

TEST(LockFolder, AnUnusableSharedFolderIsRepairedOrReplacedByAPrivateOne) {
  std::string mine = "kmind-" + std::to_string(::geteuid());
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    // Tells whether the folder prepared by make is expected to be used, after repair where needed,
    // or passed over for the one under the cache.
    bool shared_used;
  };
  // The umask can take bits away from the mode given to mkdir, so the 0777 case sets it with a
  // separate chmod. For the last case chown has no effect without root, and the expected outcome
  // follows the effective user.
  const Case cases[] = {
      {"ours, mode 0755 (repaired)", [](const std::string& f) { ::mkdir(f.c_str(), 0755); }, true},
      {"ours, mode 0777 (repaired)", [](const std::string& f) { ::mkdir(f.c_str(), 0700); ::chmod(f.c_str(), 0777); }, true},
      {"a link to a folder", [](const std::string& f) { std::filesystem::create_symlink("/tmp", f); }, false},
      {"a file", [](const std::string& f) { std::ofstream(f) << "x"; }, false},
      // Needs root to make; skipped otherwise (the folder then stays ours).
      {"another user's", [](const std::string& f) { ::mkdir(f.c_str(), 0700); (void)::chown(f.c_str(), 4321, 4321); }, ::geteuid() != 0},
  };
  for (const auto& c : cases) {
    TempDir temporary, cache;
    std::string shared = temporary / mine;
    c.make(shared);
    // Neither "deep" nor "deep/cache" exists yet, so falling back also means creating the missing
    // parents.
    platform::posix::PosixLockSystem locks({"", temporary.path(), cache / "deep/cache"});
    auto folder = locks.private_folder();
    ASSERT_TRUE(folder) << c.what << ": " << folder.error();
    std::string expected = c.shared_used ? shared : cache / "deep/cache/kmind-locks";
    EXPECT_EQ(*folder, expected) << c.what;
    // stat_of does not follow links, so a link to a folder would fail here even though it leads to
    // a directory.
    struct stat st = stat_of(*folder);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << c.what;
    EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
    auto lock = locks.try_lock(*folder + "/x.lock");
    // Both levels are tested, so an attempt that ends without an error but also without a lock
    // still fails.
    EXPECT_TRUE(lock && *lock) << c.what;
  }
}

TEST(LockFolder, ReleaseRemovesTheLockAndTheMarker) {
  TempDir run;
  platform::posix::PosixFileSystem files;
  platform::posix::PosixLockSystem locks({run.path(), "/nonexistent", ""});
  platform::FakeWindowRaiser windows;
  platform::FakeWindow window;
  TempDir docs;
  std::string doc = docs.write("Plan.kmind", "{}");
  {
    // The lock lives as long as held does; the closing brace of this block is what releases it.
    auto held = acquire_document_lock({files, locks, windows}, doc);
    ASSERT_TRUE(held) << held.error();
    ASSERT_TRUE(write_lock_marker({files, locks, windows}, *held, window));
    // The two entries are the lock file and its marker, and both must be gone once held is
    // destroyed.
    EXPECT_EQ(TempDir::names_in(run / "kmind").size(), 2u);
  }
  EXPECT_TRUE(TempDir::names_in(run / "kmind").empty());
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

TEST(ArgReader, LongTextCarriedOutOfBandAsUtf8) {
  BlobStore blobs;
  std::string text = "{\"标题\":\"" + std::string(2 << 20, 'x') + "\"}";
  // put stores the bytes and returns an id; the arguments carry only that id under "$text" in
  // place of the two mebibytes of text.
  Json args = {{"content", {{"$text", blobs.put(Bytes(text.begin(), text.end()))}}}};
  ArgReader reader("save_project", &args, &blobs);
  EXPECT_EQ(reader.any_text("content"), text);
  // Taken once; bytes that are not UTF-8 are no text.
  ArgReader again("save_project", &args, &blobs);
  // The first reader removed the entry, so the same arguments now point at nothing and yield no
  // text instead of an empty one.
  EXPECT_FALSE(again.any_text("content"));
  std::string bad = "\xff\xfe";
  Json invalid = {{"content", {{"$text", blobs.put(Bytes(bad.begin(), bad.end()))}}}};
  ArgReader refused("save_project", &invalid, &blobs);
  EXPECT_FALSE(refused.any_text("content"));
  // The error names the argument, so the caller can tell which one was refused.
  EXPECT_NE(refused.error()->find("`content`"), std::string::npos);
}

}  // namespace
}  // namespace korvel
