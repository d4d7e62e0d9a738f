// Desktop integration: the portable-copy names, the freedesktop texts, and the
// maintenance steps on temporary data, config and program folders.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include "desktop/association.h"
#include "desktop/desktop.h"
#include "desktop/freedesktop.h"
#include "desktop/portable.h"
#include "platform/fake/fake_services.h"
#include "temp_dir.h"

extern char** environ;

namespace korvel {
namespace {

namespace fs = std::filesystem;
using desktop::Desktop;
using desktop::DesktopPlaces;
using testing::read_file;
using testing::TempDir;

// Lists one level only, with folders and links included, so comparing against a whole set also
// reveals leftovers such as temporary files. A set makes the directory order irrelevant.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

// Replaces existing content, and the temporary stream closes at the end of the statement, so the
// bytes are in the file before the next step looks. The parent folder has to exist already.
void write_at(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// ---- portable copies --------------------------------------------------------------

TEST(PortableVersion, ParsesOnlyPortableNames) {
  using V = desktop::PortableVersion;
  // A name needs the marked prefix, a V in either case, dot-separated numbers and the suffix right
  // at the end. Leading zeros and a single plus vanish in the number, so V1.00.56 gives {1, 0, 56}
  // and V+1.+2 gives {1, 2}. Each number must fit 32 bits: 4294967295 is accepted and 4294967296
  // is not.
  const std::vector<std::pair<std::string, std::optional<V>>> cases = {
      {"kmind（绿色版）V1.0.56.exe", V{1, 0, 56}},
      {"Korvel导图(绿色版)V1.0.9.exe", V{1, 0, 9}},
      {"Korvel导图（绿色版）v2.exe", V{2}},
      {"KMIND(绿色版)V0.9.EXE", V{0, 9}},
      {"korvel导图(绿色版)V3.Exe", V{3}},
      {"kmind（绿色版）V1.00.56.exe", V{1, 0, 56}},
      {"kmind(绿色版)V+1.+2.exe", V{1, 2}},
      {"kmind（绿色版）V4294967295.exe", V{4294967295u}},
      {"kmind（绿色版）v0.5 old v1.2.exe", V{1, 2}},  // the last V decides
      {"kmind（绿色版）V4294967296.exe", std::nullopt},
      {"kmind（绿色版）V1.0.56 (1).exe", std::nullopt},
      {"kmind（绿色版）V1.0.56-beta.exe", std::nullopt},
      {"kmind（绿色版）1.0.56.exe", std::nullopt},  // "Korvel" has a v, but before the prefix ends
      {"Korvel导图（绿色版）1.0.exe", std::nullopt},
      {"kmind（绿色版）V.1.exe", std::nullopt},
      {"kmind（绿色版）V1..2.exe", std::nullopt},
      {"kmind（绿色版）V1.exe.txt", std::nullopt},
      {"kmind（绿色版）V1.0", std::nullopt},
      {"kmind（绿色版）V++1.exe", std::nullopt},
      {"kmind（綠色版）V1.exe", std::nullopt},
      {"kmind.exe", std::nullopt},
      {"korvel-mindmap.exe", std::nullopt},
  };
  // The name is attached to the failure message because the loop shares one assertion.
  for (const auto& [name, want] : cases) EXPECT_EQ(desktop::parse_portable_version(name, ".exe"), want) << name;

  // Here executables carry no suffix: the same names without ".exe".
  EXPECT_EQ(desktop::parse_portable_version("kmind（绿色版）V1.0.56", ""), (V{1, 0, 56}));
  // With an empty suffix nothing is stripped, so ".exe" stays in the version text and its last
  // piece "exe" is no number. The ".tar.gz" name fails the same way.
  EXPECT_EQ(desktop::parse_portable_version("kmind（绿色版）V1.0.56.exe", ""), std::nullopt);
  EXPECT_EQ(desktop::parse_portable_version("kmind（绿色版）V1.0.56.tar.gz", ""), std::nullopt);
}

// Numbers are compared as numbers from the left, and the first difference decides. If one version
// is a prefix of the other, the shorter is older. Equal versions are not older in either
// direction, which keeps a copy of the same version from being deleted.
TEST(PortableVersion, OlderMeansSmallerFirstDifferenceOrShorter) {
  using V = desktop::PortableVersion;
  EXPECT_TRUE(desktop::is_older_version(V{1, 0, 55}, V{1, 0, 56}));
  // No position differs here, so length decides: {1, 0} counts as older than {1, 0, 0} although
  // both read as version one.
  EXPECT_TRUE(desktop::is_older_version(V{1, 0}, V{1, 0, 0}));
  EXPECT_TRUE(desktop::is_older_version(V{0, 9}, V{1}));
  // 9 against 10 separates numeric from text order; compared as text, "9" would come after "10".
  EXPECT_TRUE(desktop::is_older_version(V{1, 0, 9}, V{1, 0, 10}));
  EXPECT_FALSE(desktop::is_older_version(V{1, 0, 56}, V{1, 0, 56}));
  EXPECT_FALSE(desktop::is_older_version(V{1, 1}, V{1, 0, 56}));
  EXPECT_FALSE(desktop::is_older_version(V{4294967295u}, V{1}));
}

// The result keeps the order of the folder list. Against V1.0.56, the names 1.0.55, 1.0.9, 1.0 and
// 0.9 are older, 1.1 is newer, 1.00.56 is equal, and the "(1)" name and the notes do not parse.
TEST(PortableVersion, OlderCopiesOfTheRunningOne) {
  const std::vector<std::string> beside = {"kmind（绿色版）V1.0.55.exe", "Korvel导图(绿色版)V1.0.9.exe",
                                           "kmind（绿色版）V1.0.exe",    "KMIND(绿色版)V0.9.EXE",
                                           "kmind（绿色版）V1.1.exe",    "kmind（绿色版）V1.00.56.exe",
                                           "kmind（绿色版）V1.0.55 (1).exe", "notes.txt"};
  EXPECT_EQ(desktop::older_portable_copies("kmind（绿色版）V1.0.56.exe", beside, ".exe"),
            (std::vector<std::string>{"kmind（绿色版）V1.0.55.exe", "Korvel导图(绿色版)V1.0.9.exe",
                                      "kmind（绿色版）V1.0.exe", "KMIND(绿色版)V0.9.EXE"}));
  // V9 is newer than all six names that parse, including 1.1 and 1.00.56; the two that do not
  // parse are still left out.
  EXPECT_EQ(desktop::older_portable_copies("kmind（绿色版）V9.exe", beside, ".exe").size(), 6u);
  // If the running name itself has no portable version there is nothing to compare with, so the
  // answer is empty whatever lies beside it.
  for (const char* running : {"kmind（绿色版）V1.0.56 (1).exe", "kmind.exe", "korvel-mindmap.exe", ""})
    EXPECT_TRUE(desktop::older_portable_copies(running, beside, ".exe").empty()) << running;
}

// ---- freedesktop texts ------------------------------------------------------------

TEST(DesktopEntryText, ExecQuotesTheProgramAsOneArgument) {
  // The %f stays outside the quotes, since the desktop replaces it with the document as a separate
  // argument.
  EXPECT_EQ(desktop::desktop_exec_value("/home/u/.local/share/kmind/kmind"),
            "\"/home/u/.local/share/kmind/kmind\" %f");
  // Inside the quotes " ` $ \ are escaped; then every backslash is doubled again as a
  // string value, so one backslash in the path is four in the file.
  EXPECT_EQ(desktop::desktop_exec_value("/a b/$x`y`\"q\"\\s/kmind"),
            "\"/a b/\\\\$x\\\\`y\\\\`\\\\\"q\\\\\"\\\\\\\\s/kmind\" %f");
  // A % is doubled; GLib would not find a first argument holding %%, so sh runs the program.
  EXPECT_EQ(desktop::desktop_exec_value("/p%s/kmind"),
            "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" \\\\\"\\\\$@\\\\\"\" \"/p%%s/kmind\" %f");
  // Round trip: reading the program back from the written value must give the original path,
  // including paths with quotes, percent signs, shell characters and text that looks like a field
  // code. Paths with a percent sign take the sh form, so the reader has to see through that
  // wrapper too.
  for (std::string path : {"/home/u/.local/share/kmind/kmind", "/a b/$x`y`\"q\"\\s/kmind", "/数据/导图 (1)/kmind",
                           "/x/'single' ; & | < > ~ * ? # ( )/kmind", "/100%/kmind", "/%f %%u/$0 \"%\"/kmind"}) {
    auto exec = desktop::desktop_exec_value(path);
    // Stops before the dereference below when no value was produced.
    ASSERT_TRUE(exec) << path;
    EXPECT_EQ(desktop::desktop_exec_program(*exec), path) << *exec;
  }
  // Control characters cannot be carried.
  for (std::string path : {std::string("/a\nb/kmind"), std::string("/a\tb"), std::string("/a\x7f"),
                           std::string("/bad\xff/kmind"), std::string()})
    EXPECT_EQ(desktop::desktop_exec_value(path), std::nullopt) << path;
  // Malformed values yield no program instead of a partial path: here the closing quote is
  // missing, and in the next case text follows directly after it.
  EXPECT_EQ(desktop::desktop_exec_program("\"/unterminated %f"), std::nullopt);
  EXPECT_EQ(desktop::desktop_exec_program("\"/a\"b %f"), std::nullopt);
  EXPECT_EQ(desktop::desktop_exec_program("\"/a\\q\""), std::nullopt);  // no such string escape
  // An unquoted first word is accepted as it stands, so entries written by other programs can be
  // read as well.
  EXPECT_EQ(desktop::desktop_exec_program("/usr/bin/other %F"), "/usr/bin/other");
}

// Spaces around the equals sign are not part of the key or the value. The MimeType line belongs to
// a later group, so asking for it gives nothing even though the text is there.
TEST(DesktopEntryText, ReadsKeysOfTheEntryGroupOnly) {
  std::string entry = "# c\n[Desktop Entry]\nName = A\nExec=\"/x\" %f\n[Desktop Action new]\nMimeType=x;\n";
  EXPECT_EQ(desktop::desktop_entry_value(entry, "Name"), "A");
  EXPECT_EQ(desktop::desktop_entry_value(entry, "Exec"), "\"/x\" %f");
  EXPECT_EQ(desktop::desktop_entry_value(entry, "MimeType"), std::nullopt);
}

// The stable copy has one fixed id. Any other location gets an id with 16 lower-case hexadecimal
// digits derived from its path, so two copies with the same file name in different folders do not
// share an entry.
TEST(DesktopEntryText, EntryIdsOfThisProgram) {
  EXPECT_EQ(desktop::desktop_entry_id("/any/kmind", true), "kmind.desktop");
  std::string id = desktop::desktop_entry_id("/dl/kmind（绿色版）V1.0.56", false);
  EXPECT_EQ(id.size(), std::string("kmind-0123456789abcdef.desktop").size());
  EXPECT_TRUE(desktop::is_path_entry_id(id));
  EXPECT_NE(id, desktop::desktop_entry_id("/other/kmind（绿色版）V1.0.56", false));
  // Near misses must not count as ours, because ownership of the id is a condition for deleting an
  // entry: another word after the dash, upper-case digits, a different stem, a prefix, and a
  // backup suffix.
  for (const char* other : {"kmind-viewer.desktop", "kmind-0123456789ABCDEF.desktop", "kmind2.desktop",
                            "org.kmind.desktop", "kmind-0123456789abcdef.desktop~"})
    EXPECT_FALSE(desktop::is_own_entry_id(other)) << other;
  EXPECT_TRUE(desktop::is_own_entry_id("kmind.desktop"));
}

// The value must be quoted and, after $HOME is replaced, absolute. The last assignment wins, so T
// then U gives /h/U; a trailing slash is dropped and backslash escapes are undone. No answer means
// that there is no templates folder to use.
TEST(DesktopEntryText, TemplatesFolderFromUserDirs) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_TEMPLATES_DIR=\"$HOME/模板\"\n", "/h/模板"},
      {"# written by xdg-user-dirs-update\nXDG_TEMPLATES_DIR=\"/srv/t/\"\n", "/srv/t"},
      {"XDG_TEMPLATES_DIR=\"$HOME/T\"\nXDG_TEMPLATES_DIR=\"$HOME/U\"\n", "/h/U"},
      {"XDG_TEMPLATES_DIR=\"$HOME/\"\n", std::nullopt},  // the home folder turns it off
      {"XDG_TEMPLATES_DIR=\"$HOME\"\n", std::nullopt},
      {"XDG_TEMPLATES_DIR=\"T\"\n", std::nullopt},
      {"XDG_TEMPLATES_DIR=$HOME/T\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
      {"XDG_TEMPLATES_DIR=\"$HOME/a \\\"b\\\"\"\n", "/h/a \"b\""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(desktop::templates_folder(text, "/h"), want) << text;
}

// Edits are confined to our two types in the default and added groups. A line left without ids
// disappears, as the x-kvmind line does, while a line with remaining ids keeps them in order. The
// removed group and text/plain still name old.desktop afterwards, and the CRLF endings survive.
TEST(DesktopEntryText, MimeappsLosesOnlyTheDroppedIdsOfOurTypes) {
  std::string text =
      "[Default Applications]\n"
      "application/x-kmind=old.desktop;kmind.desktop;\n"
      "text/plain=old.desktop;\n"
      "application/x-kvmind = old.desktop\n"
      "[Added Associations]\r\n"
      "application/x-kmind=other.desktop;old.desktop;\r\n"
      "[Removed Associations]\n"
      "application/x-kmind=old.desktop;\n";
  auto drop = [](std::string_view id) { return id == "old.desktop"; };
  EXPECT_EQ(desktop::mimeapps_without(text, drop),
            "[Default Applications]\n"
            "application/x-kmind=kmind.desktop;\n"
            "text/plain=old.desktop;\n"
            "[Added Associations]\r\n"
            "application/x-kmind=other.desktop;\n"
            "[Removed Associations]\n"
            "application/x-kmind=old.desktop;\n");
  // With nothing to drop there is no new text at all, which lets a caller tell "unchanged" from
  // "rewritten".
  EXPECT_EQ(desktop::mimeapps_without("[Default Applications]\napplication/x-kmind=kmind.desktop;\n", drop),
            std::nullopt);
}

// ---- the steps on temporary folders ------------------------------------------------

// The real folder calls; the helper programs are only recorded.
class RecordingDesktopSystem final : public platform::DesktopSystem {
 public:
  // The test with several instances gives each thread its own number here, as separate processes
  // would have.
  std::uint32_t pid = 4242;
  // When false, looking up any helper program finds nothing, which acts out a system without the
  // desktop tools.
  bool tools_installed = true;
  // Holds one line per call, the program followed by its arguments with spaces between, in call
  // order. It grows until a test clears it.
  std::vector<std::string> runs;
  // What the system shows of the processes, and who this user is.
  std::optional<std::vector<platform::ProcessFacts>> seen = std::vector<platform::ProcessFacts>{};
  // Starts as the real user, so files written by the test count as this user's own. A test may
  // replace it with another id, or with nothing for systems where files have no comparable owner.
  std::optional<std::uint32_t> user = platform::desktop_system().user_id();

  std::uint32_t process_id() override { return pid; }
  Result<std::vector<std::string>> list_folder(const std::string& path) override {
    return platform::desktop_system().list_folder(path);
  }
  Status create_folders(const std::string& path) override { return platform::desktop_system().create_folders(path); }
  std::optional<std::string> find_system_program(const std::string& name) override {
    if (!tools_installed) return std::nullopt;
    return "/usr/bin/" + name;
  }
  // Reports success without starting anything, so databases that the tools would generate never
  // appear in the temporary folders.
  Status run_and_wait(const std::string& program, const std::vector<std::string>& args) override {
    std::string line = program;
    for (const auto& arg : args) line += " " + arg;
    runs.push_back(line);
    return ok_status();
  }
  // An empty list and no list mean different things: the default empty list says that no process
  // runs a copy, while nothing says the processes could not be listed, and then older copies must
  // stay.
  std::optional<std::vector<platform::ProcessFacts>> processes() override { return seen; }
  std::optional<std::uint32_t> user_id() override { return user; }
};

// Real files, except that nothing under one folder can be created, renamed or removed
// (a read-only or full folder; tests run as root, so modes alone do not refuse).
class ReadOnlyFolderFileSystem final : public platform::FileSystem {
 public:
  // The added slash makes the prefix test work on whole path components: with ".../kmind/" a
  // sibling named "kmind2" is not caught. The folder's own path is not caught either, only what
  // lies below it.
  explicit ReadOnlyFolderFileSystem(std::string folder) : folder_(std::move(folder) + "/") {}
  Result<platform::FileInfo> stat(const std::string& path) override { return real_.stat(path); }
  bool entry_exists(const std::string& path) override { return real_.entry_exists(path); }
  Result<std::string> read_regular_file(const std::string& path, std::uint64_t limit) override {
    return real_.read_regular_file(path, limit);
  }
  Result<std::string> canonical(const std::string& path) override { return real_.canonical(path); }
  // Paths are compared exactly as written, without case folding.
  std::string comparable(std::string path) const override { return path; }
  Result<std::unique_ptr<platform::WritableFile>> create_new(const std::string& path) override {
    if (inside(path)) return Error{"Read-only file system (os error 30)"};
    return real_.create_new(path);
  }
  // Both ends are checked because a rename changes both folders: it takes a name out of one and
  // puts it into the other.
  Status rename_replacing(const std::string& from, const std::string& to) override {
    if (inside(from) || inside(to)) return Error{"Read-only file system (os error 30)"};
    return real_.rename_replacing(from, to);
  }
  Status remove_file(const std::string& path) override {
    if (inside(path)) return Error{"Read-only file system (os error 30)"};
    return real_.remove_file(path);
  }
  Result<std::string> final_target(const std::string& path) override { return real_.final_target(path); }
  std::vector<std::string> list_names(const std::string& folder) override { return real_.list_names(folder); }
  bool is_plain_file(const std::string& path) override { return real_.is_plain_file(path); }
  Result<std::unique_ptr<platform::WritableFile>> open_truncating(const std::string& path) override {
    if (inside(path)) return Error{"Read-only file system (os error 30)"};
    return real_.open_truncating(path);
  }
  // Only the destination is checked, since reading a source in a read-only folder is still
  // possible.
  Status copy_to_new(const std::string& from, const std::string& to) override {
    if (inside(to)) return Error{"Read-only file system (os error 30)"};
    return real_.copy_to_new(from, to);
  }
  Status sync_folder(const std::string& folder) override { return real_.sync_folder(folder); }
  Status write_plain(const std::string& path, const std::string& text) override {
    if (inside(path)) return Error{"Read-only file system (os error 30)"};
    return real_.write_plain(path, text);
  }

 private:
  // A plain text prefix: links and ".." are not resolved, so paths have to be spelled the way the
  // folder was given to the constructor.
  bool inside(const std::string& path) const { return path.starts_with(folder_); }
  std::string folder_;
  platform::posix::PosixFileSystem real_;
};

// The literal is split after \x7f because the E that follows is itself a hexadecimal digit and
// would be taken into the escape.
std::string program_bytes() {
  std::string bytes = "\x7f" "ELF pretend program\n";
  // 7919 is odd, so the values run through all 256 bytes, zero and newline included, before
  // repeating. The 70000 bytes therefore reveal a copy that treats the data as text or stops
  // early.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7919) % 256);
  return bytes;
}

// Every file below the folder with its content and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const std::string& root) {
  // Keeping the modification time next to the content shows a file rewritten with identical bytes,
  // which a content comparison would miss. Folders themselves are not recorded.
  std::map<std::string, std::pair<std::string, fs::file_time_type>> out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) out[entry.path().string()] = {read_file(entry.path()), entry.last_write_time()};
  return out;
}

// The members depend on declaration order: `root` must come first, `downloads` before `program`
// and `data` before `stable`, because each initializer uses the earlier ones.
struct Folders {
  TempDir root;
  std::string data = root / "data";
  std::string config = root / "config";
  std::string home = root / "home";
  std::string downloads = root / "downloads";
  std::string program = downloads + "/kmind（绿色版）V1.0.56";
  std::string stable = data + "/kmind/kmind";

  Folders() {
    // `data` is left out on purpose of this list: it does not exist at first, so a fresh run has
    // to create it and a test can check that it was never made.
    for (const auto& folder : {config, home, downloads}) fs::create_directories(folder);
    std::ofstream(program, std::ios::binary) << program_bytes();
    // The program gets its execute permission here; the stable copy made from it is later expected
    // to be executable too.
    fs::permissions(program, fs::perms::owner_all);
  }
  // Derives the places from a small made-up environment, so the real HOME and XDG variables have
  // no influence. An argument replaces only the data home, for the test with a difficult path.
  DesktopPlaces places(std::optional<std::string> data_home = std::nullopt) const {
    std::map<std::string, std::string> env = {
        {"HOME", home}, {"XDG_DATA_HOME", data_home.value_or(data)}, {"XDG_CONFIG_HOME", config}};
    // The lambda holds its own copy of the map and therefore does not depend on the local
    // variable. A name missing from the map is reported as unset, not as empty.
    return desktop::desktop_places(
        program,
        [env](const char* name) -> std::optional<std::string> {
          auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        "");
  }
};

Desktop desktop_of(platform::FileSystem& files, platform::DesktopSystem& system, DesktopPlaces places) {
  return Desktop{files, system, std::move(places), embedded_desktop_files()};
}

// A base directory variable counts only if it holds an absolute path; "rel" and an empty value
// both fall back to the folders below HOME. The trailing slash of "/h/" does not end up doubled.
// Without HOME there is no fallback, so the places stay unset.
TEST(DesktopPlaces, DataAndConfigHomesFollowTheBaseDirectoryRules) {
  auto places_for = [](std::map<std::string, std::string> env) {
    return desktop::desktop_places(
        "/p/kmind",
        [env](const char* name) -> std::optional<std::string> {
          auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        "");
  };
  auto plain = places_for({{"HOME", "/h/"}});
  EXPECT_EQ(plain.data_home, "/h/.local/share");
  EXPECT_EQ(plain.config_home, "/h/.config");
  auto relative = places_for({{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CONFIG_HOME", ""}});
  EXPECT_EQ(relative.data_home, "/h/.local/share");
  EXPECT_EQ(relative.config_home, "/h/.config");
  auto none = places_for({});
  EXPECT_EQ(none.data_home, std::nullopt);
  EXPECT_EQ(none.home, std::nullopt);
}

// Checks the complete result of a first run, then repeats the run on the same tree and demands
// that no file content or modification time has changed.
TEST(FileAssociation, FreshStartWritesEverythingAndASecondRunChangesNothing) {
  Folders f;
  fs::create_directories(f.home + "/模板");
  // Has to be there before the run, which reads the templates folder from it; the folder itself
  // was created just above because the step does not create one.
  std::ofstream(f.config + "/user-dirs.dirs") << "XDG_TEMPLATES_DIR=\"$HOME/模板\"\n";
  platform::posix::PosixFileSystem files;
  RecordingDesktopSystem system;
  desktop::run_install_maintenance(desktop_of(files, system, f.places()));

  EXPECT_EQ(read_file(f.stable), program_bytes());
  EXPECT_NE(fs::status(f.stable).permissions() & fs::perms::owner_exec, fs::perms::none);
  // A PNG file begins with one non-text byte and then the letters PNG, hence the offset of 1.
  EXPECT_EQ(read_file(f.data + "/kmind/kmind.png").substr(1, 3), "PNG");
  EXPECT_EQ(read_file(f.data + "/icons/hicolor/256x256/mimetypes/application-x-kmind.png"),
            read_file(f.data + "/kmind/kmind.png"));
  for (const char* size : {"16x16", "24x24", "32x32", "48x48", "64x64", "128x128"})
    EXPECT_TRUE(fs::is_regular_file(f.data + "/icons/hicolor/" + size + "/mimetypes/application-x-kmind.png")) << size;
  EXPECT_EQ(read_file(f.data + "/mime/packages/kmind.xml"), desktop::mime_package_text());
  EXPECT_NE(desktop::mime_package_text().find("<glob pattern=\"*.kvmind\"/>"), std::string::npos);
  EXPECT_EQ(desktop::mime_package_text().find("tqmind"), std::string::npos);

  std::string entry = read_file(f.data + "/applications/kmind.desktop");
  // The entry starts the stable copy and not the downloaded file, so it stays valid when the
  // download is moved or replaced. The Name still shows which portable version was run.
  EXPECT_EQ(desktop::desktop_entry_value(entry, "Exec"), "\"" + f.stable + "\" %f");
  EXPECT_EQ(desktop::desktop_entry_value(entry, "Icon"), f.data + "/kmind/kmind.png");
  EXPECT_EQ(desktop::desktop_entry_value(entry, "MimeType"), "application/x-kmind;application/x-kvmind;");
  EXPECT_EQ(desktop::desktop_entry_value(entry, "Name"), "kmind（绿色版）V1.0.56");
  // The template holds one newline instead of nothing, because an empty file would be recognised
  // as plain text and not as our document type.
  EXPECT_EQ(read_file(f.home + "/模板/kmind 导图.kmind"), "\n");
  // Nothing else: no temporary copy, no second entry.
  EXPECT_EQ(names_in(f.data + "/kmind"), (std::set<std::string>{"kmind", "kmind.png"}));
  EXPECT_EQ(names_in(f.data + "/applications"), (std::set<std::string>{"kmind.desktop"}));
  // Order matters in this comparison: the MIME database is updated first, then the desktop
  // database, each on its own folder.
  EXPECT_EQ(system.runs, (std::vector<std::string>{"/usr/bin/update-mime-database " + f.data + "/mime",
                                                   "/usr/bin/update-desktop-database " + f.data + "/applications"}));

  // Taken after the first run, so any write in the second one shows up as a difference. The
  // recorder is cleared next, or the calls of the first run would still be in it.
  auto before = snapshot(f.root.path());
  system.runs.clear();
  system.tools_installed = false;  // a missing tool is simply not run
  desktop::run_install_maintenance(desktop_of(files, system, f.places()));
  EXPECT_EQ(snapshot(f.root.path()), before);
  EXPECT_TRUE(system.runs.empty());
}

// The program path is the stable path itself, so a copy would have the same file as source and
// target. The content has to remain as written, while the desktop entry is still registered.
TEST(FileAssociation, StartedFromTheStableCopyCopiesNothing) {
  Folders f;
  platform::posix::PosixFileSystem files;
  RecordingDesktopSystem system;
  fs::create_directories(f.data + "/kmind");
  std::ofstream(f.stable, std::ios::binary) << "the stable copy";
  DesktopPlaces places = f.places();
  places.program_path = f.stable;
  desktop::run_install_maintenance(desktop_of(files, system, places));
  EXPECT_EQ(read_file(f.stable), "the stable copy");
  EXPECT_TRUE(fs::exists(f.data + "/applications/kmind.desktop"));
}

// Walks one template through its states: with a missing folder nothing is created, an empty file
// becomes a single newline, and a file with content is left as it is.
TEST(FileAssociation, TheTemplateOnlyGoesIntoAnExistingFolderAndOnlyAnEmptyOneIsReplaced) {
  Folders f;
  platform::posix::PosixFileSystem files;
  RecordingDesktopSystem system;
  std::ofstream(f.config + "/user-dirs.dirs") << "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n";
  desktop::register_file_association(desktop_of(files, system, f.places()));
  EXPECT_FALSE(fs::exists(f.home + "/Templates"));

  // The empty template of earlier versions is replaced; one the user edited stays.
  fs::create_directories(f.home + "/Templates");
  write_at(f.home + "/Templates/kmind 导图.kmind", "");
  desktop::register_file_association(desktop_of(files, system, f.places()));
  EXPECT_EQ(read_file(f.home + "/Templates/kmind 导图.kmind"), "\n");
  write_at(f.home + "/Templates/kmind 导图.kmind", "{\"edited\": true}");
  desktop::register_file_association(desktop_of(files, system, f.places()));
  EXPECT_EQ(read_file(f.home + "/Templates/kmind 导图.kmind"), "{\"edited\": true}");
}

// A new copy reaches the stable path by renaming, and here that rename fails. The old copy must
// survive whole, the temporary must be gone, and the entry must still name the stable path, which
// remains a working program.
TEST(FileAssociation, AFailedRenameKeepsTheOldStableCopy) {
  Folders f;
  platform::FakeFileSystem files;
  // Makes only the rename concerning the stable path fail; the icon and the entry are still
  // written.
  files.fail_for["rename"] = f.stable;
  RecordingDesktopSystem system;
  fs::create_directories(f.data + "/kmind");
  std::ofstream(f.stable, std::ios::binary) << "older stable copy";
  desktop::register_file_association(desktop_of(files, system, f.places()));
  EXPECT_EQ(read_file(f.stable), "older stable copy");
  EXPECT_EQ(names_in(f.data + "/kmind"), (std::set<std::string>{"kmind", "kmind.png"}));
  // The content check alone would not show a removal that was undone later. The call log proves
  // that the old copy was never removed to make room.
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), "remove " + f.stable), 0);
  EXPECT_EQ(desktop::desktop_entry_value(read_file(f.data + "/applications/kmind.desktop"), "Exec"),
            "\"" + f.stable + "\" %f");
}

// Three ways in which the stable copy cannot be written, from the mildest to the worst.
// Registration has to finish in each of them and pick a program that exists: an older stable copy
// if there is one, otherwise the running program.
TEST(FileAssociation, AReadOnlyApplicationFolderStillCompletes) {
  {
    // A copy left from an earlier run is registered.
    Folders f;
    fs::create_directories(f.data + "/kmind");
    std::ofstream(f.stable, std::ios::binary) << "older stable copy";
    ReadOnlyFolderFileSystem files(f.data + "/kmind");
    RecordingDesktopSystem system;
    desktop::run_install_maintenance(desktop_of(files, system, f.places()));
    EXPECT_EQ(read_file(f.stable), "older stable copy");
    std::string entry = read_file(f.data + "/applications/kmind.desktop");
    EXPECT_EQ(desktop::desktop_entry_value(entry, "Exec"), "\"" + f.stable + "\" %f");
    // No icon file: the same picture by its theme name.
    EXPECT_EQ(desktop::desktop_entry_value(entry, "Icon"), "application-x-kmind");
    EXPECT_TRUE(fs::exists(f.data + "/mime/packages/kmind.xml"));
    // Both tools still run, because the MIME and applications folders lie outside the refused one.
    EXPECT_EQ(system.runs.size(), 2u);
  }
  {
    // Nothing there: the running program itself, under an entry of its own.
    Folders f;
    fs::create_directories(f.data + "/kmind");
    ReadOnlyFolderFileSystem files(f.data + "/kmind");
    RecordingDesktopSystem system;
    desktop::run_install_maintenance(desktop_of(files, system, f.places()));
    auto names = names_in(f.data + "/applications");
    // Guards the dereference of the first name below. The single entry also shows that no
    // kmind.desktop was written for a stable copy that does not exist.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(desktop::is_path_entry_id(*names.begin()));
    EXPECT_EQ(desktop::desktop_entry_value(read_file(f.data + "/applications/" + *names.begin()), "Exec"),
              "\"" + f.program + "\" %f");
  }
  {
    // The application folder cannot be made (a file took its name): the entry still has an icon.
    Folders f;
    fs::create_directories(f.data);
    // An ordinary file system is enough here, as creating a folder where a file has the name fails
    // by itself.
    write_at(f.data + "/kmind", "not a folder");
    platform::posix::PosixFileSystem files;
    RecordingDesktopSystem system;
    desktop::run_install_maintenance(desktop_of(files, system, f.places()));
    std::string entry = read_file(f.data + "/applications/" + desktop::desktop_entry_id(f.program, false));
    EXPECT_EQ(desktop::desktop_entry_value(entry, "Exec"), "\"" + f.program + "\" %f");
    EXPECT_EQ(desktop::desktop_entry_value(entry, "Icon"), "application-x-kmind");
    EXPECT_TRUE(fs::is_regular_file(f.data + "/icons/hicolor/48x48/mimetypes/application-x-kmind.png"));
  }
}

// Three instances race for the same destinations. Whichever rename comes last, the stable copy
// must be one complete program, and no instance may leave its temporary files behind.
TEST(FileAssociation, TwoInstancesAtOnceLeaveOneWholeCopyAndNoTemporaries) {
  Folders f;
  platform::posix::PosixFileSystem files;
  std::vector<std::thread> runs;
  for (std::uint32_t pid : {101u, 202u, 303u}) {
    // `pid` is captured by value because the loop variable changes while the thread runs. The
    // recorder is local to the thread since its list has no lock; the folders and the file system
    // are shared.
    runs.emplace_back([&, pid] {
      RecordingDesktopSystem system;
      system.pid = pid;
      desktop::run_install_maintenance(desktop_of(files, system, f.places()));
    });
  }
  // All threads must have finished before the files are read, and before the objects they refer to
  // go out of scope.
  for (auto& run : runs) run.join();
  EXPECT_EQ(read_file(f.stable), program_bytes());
  EXPECT_EQ(names_in(f.data + "/kmind"), (std::set<std::string>{"kmind", "kmind.png"}));
  EXPECT_EQ(names_in(f.data + "/applications"), (std::set<std::string>{"kmind.desktop"}));
  EXPECT_EQ(names_in(f.data + "/mime/packages"), (std::set<std::string>{"kmind.xml"}));
}

// Without a data home no icons, types or entries are written and no tool is run. `Folders` never
// creates the data folder, so its absence afterwards shows that nothing was put there.
TEST(FileAssociation, NoDataHomeLeavesTheDesktopAlone) {
  Folders f;
  platform::posix::PosixFileSystem files;
  RecordingDesktopSystem system;
  DesktopPlaces places = f.places();
  places.data_home = std::nullopt;
  places.home = std::nullopt;
  desktop::run_install_maintenance(desktop_of(files, system, places));
  // The stable copy lands beside the program, as with no per-user folder elsewhere.
  EXPECT_EQ(read_file(f.downloads + "/kmind"), program_bytes());
  EXPECT_FALSE(fs::exists(f.data));
  EXPECT_TRUE(system.runs.empty());
}

// The recorder's default process list is empty, so nothing holds a copy back and the names and
// file kinds alone decide.
TEST(PortableCopies, OlderCopiesBesideTheRunningOneAreDeleted) {
  Folders f;
  platform::posix::PosixFileSystem files;
  RecordingDesktopSystem system;
  const std::vector<std::string> removed = {"kmind（绿色版）V1.0.55", "Korvel导图(绿色版)V1.0.9",
                                            "kmind（绿色版）V1.0", "KMIND(绿色版)V0.9"};
  // These stay for different reasons: 1.1 is newer, 1.00.56 equals the running version, "(1)" does
  // not parse, ".exe" does not parse where programs have no suffix, and the notes are no copy at
  // all.
  const std::vector<std::string> kept = {"kmind（绿色版）V1.1", "kmind（绿色版）V1.00.56", "kmind（绿色版）V1.0.55 (1)",
                                         "kmind（绿色版）V1.0.55.exe", "notes.txt"};
  for (const auto& name : removed) write_at(f.downloads + "/" + name, "old");
  for (const auto& name : kept) write_at(f.downloads + "/" + name, "keep");
  // This name and the next are older versions by their text, yet neither is a regular file, so
  // both must stay.
  fs::create_directories(f.downloads + "/kmind（绿色版）V1.0.1");          // a folder
  fs::create_symlink("/nonexistent", f.downloads + "/kmind（绿色版）V1.0.2");  // dangling
  desktop::remove_old_portable_copies(desktop_of(files, system, f.places()));
  auto names = names_in(f.downloads);
  for (const auto& name : removed) EXPECT_EQ(names.count(name), 0u) << name;
  for (const auto& name : kept) EXPECT_EQ(names.count(name), 1u) << name;
  EXPECT_EQ(names.count("kmind（绿色版）V1.0.1"), 1u);
  EXPECT_EQ(names.count("kmind（绿色版）V1.0.2"), 1u);
  EXPECT_EQ(names.count("kmind（绿色版）V1.0.56"), 1u);
}

// Which older copies a process may run, from what the system tells of it: its program, or
// for another user's process its command line and its kernel name.
TEST(PortableCopies, WhichCopiesAProcessMayRun) {
  using Facts = platform::ProcessFacts;
  // The first three names share their first 15 bytes and the fourth does not, which is what the
  // cases with a cut name rely on.
  const std::string v40 = "kmind（绿色版）V1.0.40", v45 = "kmind（绿色版）V1.0.45", v46 = "kmind（绿色版）V1.0.46",
                    v9 = "Korvel导图（绿色版）V1.0.9";
  // Device and inode together identify a file. The device is the same throughout, so the inode
  // alone tells these files apart: 140 stands for a different file with the same name as copy 40.
  auto file = [](std::uint64_t inode) {
    platform::FileInfo info;
    info.is_regular = true;
    info.device = 1;
    info.inode = inode;
    return info;
  };
  const std::vector<desktop::FolderFile> files = {{v40, file(40)}, {v45, file(45)}, {v46, file(46)}, {v9, file(9)}};
  // What the paths lead to for this user; any other leads nowhere it can reach.
  const std::map<std::string, platform::FileInfo> reachable = {
      {"/home/a/dl/" + v40, file(40)},
      {"/srv/dl/" + v40, file(40)},  // the folder by another path
      {"/home/b/" + v40, file(140)},
      {"/home/b/kmind（绿色版）V1.0.60", file(60)},
      {"/usr/bin/bash", file(7)}};
  // No result means that the path could not be followed, which is different from reaching a file
  // that is not in the folder. Only in the first case may the path be judged as written.
  desktop::FileLookup lookup = [&](const std::string& path) -> std::optional<platform::FileInfo> {
    auto at = reachable.find(path);
    if (at == reachable.end()) return std::nullopt;
    return at->second;
  };
  // The kernel keeps 15 bytes of the name: "kmind（绿色" and the first byte of "版".
  const std::string cut = v40.substr(0, 15);
  // A process whose program is known: the device and inode settle the question, so its names are
  // filled in merely to show that they are ignored.
  auto told = [](std::uint64_t inode, std::string name, std::string command) {
    return Facts{Facts::Program{1, inode}, std::move(name), true, std::move(command)};
  };
  // A process whose program is not disclosed, leaving its command line and kernel name as the only
  // evidence.
  auto untold = [](std::string name, bool is_cut, std::string command) {
    return Facts{std::nullopt, std::move(name), is_cut, std::move(command)};
  };
  // Evidence is used from strong to weak: the program's identity, then an absolute command path,
  // then names. In the first row inode 45 wins over a command naming copy 40. "/home/a//dl/./"
  // reaches nothing, but as written it tidies to the folder, so it still names copy 45. A relative
  // path cannot be placed, so all three copies sharing the 15 bytes are possible. A process that
  // tells nothing might run any copy.
  const std::vector<std::tuple<const char*, Facts, std::vector<std::string>>> cases = {
      {"told its program: its names say nothing more", told(45, cut, "/home/a/dl/" + v40), {v45}},
      {"told another program", told(7, cut, v40), {}},
      {"started by the copy's path", untold(cut, true, "/home/a/dl/" + v40), {v40}},
      {"by another path to the folder", untold(cut, true, "/srv/dl/" + v40), {v40}},
      {"by the path of a copy of that name elsewhere", untold(cut, true, "/home/b/" + v40), {}},
      {"a newer copy in another folder", untold(cut, true, "/home/b/kmind（绿色版）V1.0.60"), {}},
      {"another program by its path", untold(cut, true, "/usr/bin/bash"), {}},
      {"a path that leads nowhere reachable, as written", untold(cut, true, "/home/a//dl/./" + v45), {v45}},
      {"a path that leads nowhere reachable, elsewhere", untold(cut, true, "/home/b/private/" + v40), {}},
      {"by a relative name: any copy its 15 bytes may start", untold(cut, true, "./" + v40), {v40, v45, v46}},
      {"by a command's name alone", untold("", false, "dl/" + v45), {v45}},
      {"by a name cut short alone", untold(v9.substr(0, 15), true, ""), {v9}},
      {"another program by a name", untold("bash", false, "-bash"), {}},
      {"telling nothing", untold("", false, ""), {v40, v45, v46, v9}},
  };
  for (const auto& [what, process, want] : cases)
    EXPECT_EQ(desktop::files_it_may_run(process, "/home/a/dl", files, lookup), want) << what;
}

// A command line's path is followed as the system does: links, ".." after a link, another
// name of the file.
TEST(PortableCopies, ACommandLinesPathIsFollowedToItsFile) {
  // Both names start with the same 15 bytes, so if the path were ignored, the kernel name would
  // hold back both copies. A result with just one survivor proves that the path decided.
  const std::string v40 = "kmind（绿色版）V1.0.40", v45 = "kmind（绿色版）V1.0.45";
  using Facts = platform::ProcessFacts;
  // Each also tells the 15 bytes of a copy's name, which the path overrides.
  auto started_by = [&](std::string command) { return Facts{std::nullopt, v40.substr(0, 15), true, command}; };
  struct Case {
    const char* what;
    // A function and not a value, because the paths depend on the temporary folders, which are
    // made anew for each case.
    std::function<std::optional<std::vector<Facts>>(const Folders& f)> seen;
    std::set<std::string> left;
  };
  // "deep" links to downloads/sub, so "deep/.." is the downloads folder, whereas shortening the
  // text would give the root. "linked" shares only the inode with copy 45. A path inside the
  // folder that leads to no file holds nothing back, and an unavailable process list keeps both
  // copies.
  const std::vector<Case> cases = {
      {"through a linked folder", [&](const Folders& f) { return std::vector{started_by(f.root / "alias/" + v40)}; }, {v40}},
      {"'..' after a link", [&](const Folders& f) { return std::vector{started_by(f.root / "deep/../" + v45)}; }, {v45}},
      {"another name of the file", [&](const Folders& f) { return std::vector{started_by(f.root / "linked")}; }, {v45}},
      {"a path to nothing", [&](const Folders& f) { return std::vector{started_by(f.downloads + "/kmind（绿色版）V1.0.41")}; }, {}},
      {"processes not listed", [&](const Folders&) { return std::nullopt; }, {v40, v45}},
  };
  for (const auto& c : cases) {
    Folders f;
    platform::posix::PosixFileSystem files;
    RecordingDesktopSystem system;
    for (const auto& name : {v40, v45}) write_at(f.downloads + "/" + name, "old");
    // The subfolder must exist before the link to it. It also shows up in the final listing, which
    // is why it is added to the expected names.
    fs::create_directory(f.downloads + "/sub");
    fs::create_directory_symlink(f.downloads, f.root / "alias");
    fs::create_directory_symlink(f.downloads + "/sub", f.root / "deep");
    fs::create_hard_link(f.downloads + "/" + v45, f.root / "linked");
    system.seen = c.seen(f);
    desktop::remove_old_portable_copies(desktop_of(files, system, f.places()));
    std::set<std::string> left = c.left;
    left.insert({"kmind（绿色版）V1.0.56", "sub"});
    EXPECT_EQ(names_in(f.downloads), left) << c.what;
  }
}

// Copy 54 belongs to the acting user and goes; copy 55 belongs to somebody else and stays, though
// both are older. Changing owners needs root, so a refused chown ends the test at once.
TEST(PortableCopies, AnOlderCopyOfAnotherUserStays) {
  Folders f;
  platform::posix::PosixFileSystem files;
  RecordingDesktopSystem system;
  for (const char* name : {"kmind（绿色版）V1.0.54", "kmind（绿色版）V1.0.55"}) write_at(f.downloads + "/" + name, "old");
  system.user = 1000;
  ASSERT_EQ(::chown((f.downloads + "/kmind（绿色版）V1.0.54").c_str(), 1000, 1000), 0);
  ASSERT_EQ(::chown((f.downloads + "/kmind（绿色版）V1.0.55").c_str(), 1001, 1001), 0);
  desktop::remove_old_portable_copies(desktop_of(files, system, f.places()));
  EXPECT_EQ(names_in(f.downloads), (std::set<std::string>{"kmind（绿色版）V1.0.55", "kmind（绿色版）V1.0.56"}));
  // Where files have no owner to compare, ownership decides nothing.
  system.user = std::nullopt;
  desktop::remove_old_portable_copies(desktop_of(files, system, f.places()));
  EXPECT_EQ(names_in(f.downloads), (std::set<std::string>{"kmind（绿色版）V1.0.56"}));
}

// Whether process `pid` runs `file` now (the test runs as root, which sees every process's).
bool runs(pid_t pid, const std::string& file) {
  // /proc/<pid>/exe is followed to the file itself, so comparing device and inode works under any
  // name of that file. If either lookup fails, for example because the process has ended, the
  // answer is false.
  struct stat program {}, wanted {};
  return ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &program) == 0 &&
         ::stat(file.c_str(), &wanted) == 0 && program.st_dev == wanted.st_dev && program.st_ino == wanted.st_ino;
}

// Starts `program` with `argv0` as its first word, as user `uid` (or as this one), in the
// folder `cwd` (where a relative `program` is), and waits until it runs the program: until
// it has replaced its image it still runs the test's.
pid_t start_sleeping(const std::string& program, std::string argv0, std::optional<uid_t> uid = std::nullopt,
                     const std::string& cwd = "") {
  // The child switches user and folder and then becomes the program, while the parent only waits.
  // In the child, _exit is used so that the test framework's buffers and exit handlers do not run
  // a second time.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The groups go first: after setuid has given up root, the process could no longer change
    // them.
    if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(2);
    // The first word is free to differ from the program actually run, which lets a case choose
    // what the command line says. The second word is the number of seconds for the sleep program.
    char* argv[] = {argv0.data(), const_cast<char*>("30"), nullptr};
    ::execv(program.c_str(), argv);
    ::_exit(3);
  }
  // Only the child has changed its folder, so the parent has to join the folder and the relative
  // name to find the file.
  std::string file = cwd.empty() ? program : cwd + "/" + program;
  // Waits at most 400 times 5 ms, about two seconds, and not at all if the fork failed. The pid is
  // returned even after a timeout, so callers assert with `runs` before relying on it.
  for (int i = 0; i < 400 && pid > 0 && !runs(pid, file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return pid;
}

// Waiting after the kill matters: when this returns the process is gone, so the next maintenance
// step can no longer find it running the copy.
void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// The maintenance step as user `uid`, in a process of its own.
void remove_old_copies_as(uid_t uid, const Folders& f) {
  // Giving up root cannot be undone, so it happens in a child and the test itself keeps its rights
  // for the cases that follow.
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    platform::posix::PosixFileSystem files;
    desktop::remove_old_portable_copies(desktop_of(files, platform::desktop_system(), f.places()));
    ::_exit(0);
  }
  // If the wait fails the status stays -1, which does not read as a normal exit, so the check
  // below fails instead of passing by accident.
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The system tells which file a process runs from, under any name of it.
TEST(PortableCopies, AnOlderCopyStaysWhileARealProcessRunsFromIt) {
  // The process is started through a hard link whose name says nothing about a portable copy. Only
  // the identity of its program file can connect it with the older copy.
  Folders f;
  std::string older = f.downloads + "/kmind（绿色版）V1.0.1";
  std::string other_name = f.root / "linked";
  fs::copy_file("/bin/sleep", older);
  fs::create_hard_link(older, other_name);
  pid_t pid = start_sleeping(other_name, other_name);
  ASSERT_TRUE(runs(pid, older));
  platform::posix::PosixFileSystem files;
  desktop::remove_old_portable_copies(desktop_of(files, platform::desktop_system(), f.places()));
  EXPECT_TRUE(fs::exists(older));

  // The same call that kept the file now has to delete it, which shows that the running process
  // was the only thing holding it back.
  stop(pid);
  desktop::remove_old_portable_copies(desktop_of(files, platform::desktop_system(), f.places()));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(f.program));
}

// Whether user `uid` is refused the program of process `pid`, as a user is another's.
bool program_hidden_from(uid_t uid, pid_t pid) {
  // The lookup runs in a child under the other user id. It must fail with EACCES to count: a
  // process that has vanished fails with a different error and gives false.
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    struct stat st {};
    ::_exit(::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &st) != 0 && errno == EACCES ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two users: the other user's process runs a portable copy; its program cannot be looked at,
// its command line and kernel name can. The step runs as the folder's owner.
TEST(PortableCopies, AnOlderCopyStaysWhileAnotherUsersProcessRunsFromIt) {
  // Changing owners and switching between two user ids both need root, so the test is skipped
  // without it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  // Plain numbers are enough for chown and setuid, so no accounts with these ids have to exist.
  constexpr uid_t kUser = 54322, kOther = 54321;
  const std::string v40 = "kmind（绿色版）V1.0.40", v45 = "kmind（绿色版）V1.0.45", v46 = "kmind（绿色版）V1.0.46",
                    v9 = "Korvel导图（绿色版）V1.0.9", v56 = "kmind（绿色版）V1.0.56", v60 = "kmind（绿色版）V1.0.60";
  // `program` is what is executed and `argv0` what the command line shows, so a case can make the
  // two disagree. `left` is what the folder must contain while the process runs.
  struct Case {
    const char* what;
    std::function<std::string(const Folders& f)> program;  // relative to `in` when that is set
    std::function<std::string(const Folders& f)> argv0;
    std::function<std::string(const Folders& f)> in;
    std::set<std::string> left;
  };
  auto none = [](const Folders&) { return std::string(); };
  auto full_v40 = [&](const Folders& f) { return f.downloads + "/" + v40; };
  auto other_v60 = [&](const Folders& f) { return f.root / "other/" + v60; };
  // Copy 1.0.9 is in none of the results: its name starts with other bytes than the process's
  // kernel name, so it is deleted in all four cases. The newer copy elsewhere has the same 15
  // bytes too, but its path leads to another file, so nothing is held back.
  const std::vector<Case> cases = {
      {"V1.0.40 by its full path", full_v40, full_v40, none, {v56, v40}},
      {"a newer copy in another folder", other_v60, other_v60, none, {v56}},
      // Any of the folder's copies that its 15 bytes may start could be the one.
      {"V1.0.40 by a relative name", [&](const Folders&) { return "./" + v40; }, [&](const Folders&) { return "./" + v40; },
       [](const Folders& f) { return f.downloads; }, {v56, v40, v45, v46}},
      // No path is that long: the command line cannot place the process, its name can.
      {"a first word too long to be a path", full_v40, [](const Folders&) { return "/" + std::string(5000, 'x'); }, none,
       {v56, v40, v45, v46}},
  };
  // Read and execute for all: the other user must get through the folders and run the program, and
  // the acting user must be able to follow the same paths.
  const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec;
  for (const auto& c : cases) {
    Folders f;
    fs::permissions(f.root.path(), readable);
    for (const auto& name : {v40, v45}) fs::copy_file("/bin/sleep", f.downloads + "/" + name);
    // Copies that are never started need no real program in them; their names and owner are what
    // counts.
    for (const auto& name : {v46, v9}) write_at(f.downloads + "/" + name, "not a program");
    for (const auto& name : {v40, v45, v46, v9, v56}) {
      // All copies belong to the acting user, so a copy that survives was held back by the process
      // and not by the rule about owners.
      ASSERT_EQ(::chown((f.downloads + "/" + name).c_str(), kUser, kUser), 0);
      fs::permissions(f.downloads + "/" + name, readable);
    }
    // Deleting a file needs write permission on its folder, so the folder has to belong to the
    // acting user as well.
    ASSERT_EQ(::chown(f.downloads.c_str(), kUser, kUser), 0);
    fs::create_directory(f.root / "other");
    fs::copy_file("/bin/sleep", other_v60(f));
    for (const auto& path : {f.root / "other", other_v60(f)}) ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);

    std::string in = c.in(f), program = c.program(f);
    pid_t pid = start_sleeping(program, c.argv0(f), kOther, in);
    ASSERT_TRUE(runs(pid, in.empty() ? program : in + "/" + program)) << c.what;
    // Checks the premise: if the acting user could see the program, its identity would decide and
    // the fallback to command line and kernel name would go untested.
    ASSERT_TRUE(program_hidden_from(kUser, pid)) << c.what;
    remove_old_copies_as(kUser, f);
    EXPECT_EQ(names_in(f.downloads), c.left) << c.what;

    // Once it has ended the same user does delete the copies.
    stop(pid);
    remove_old_copies_as(kUser, f);
    EXPECT_EQ(names_in(f.downloads), (std::set<std::string>{v56})) << c.what;
  }
}

// A running name that does not parse as a portable version gives no version to compare with, so an
// older copy beside it must stay. Only the path is changed; no file with the running name is
// needed.
TEST(PortableCopies, OnlyAPortableCopyRemovesAnything) {
  for (const char* running : {"kmind", "kmind（绿色版）V1.0.56 (1)", "korvel-mindmap"}) {
    Folders f;
    platform::posix::PosixFileSystem files;
    RecordingDesktopSystem system;
    write_at(f.downloads + "/kmind（绿色版）V1.0.1", "old");
    DesktopPlaces places = f.places();
    places.program_path = f.downloads + "/" + running;
    desktop::remove_old_portable_copies(desktop_of(files, system, places));
    EXPECT_TRUE(fs::exists(f.downloads + "/kmind（绿色版）V1.0.1")) << running;
  }
}

// Builds the smallest entry that the cleanup can judge. The program path must be one that an Exec
// value can carry, since the result is dereferenced unchecked. Other types make it look like a
// different program's entry.
std::string entry_for(const std::string& program, const std::string& types = "application/x-kmind;application/x-kvmind;") {
  return "[Desktop Entry]\nType=Application\nName=x\nExec=" + *desktop::desktop_exec_value(program) +
         "\nMimeType=" + types + "\n";
}

// An entry goes only if its id is ours, it lists our types and its program no longer exists. The
// viewer fails the first condition, kmind.desktop with text/plain the second, and the entry of the
// running copy the third.
TEST(OpenWithEntries, StaleEntriesOfOtherCopiesGoAndNothingElse) {
  Folders f;
  platform::posix::PosixFileSystem files;
  RecordingDesktopSystem system;
  std::string apps = f.data + "/applications";
  fs::create_directories(apps);
  std::string gone = desktop::desktop_entry_id(f.downloads + "/kmind（绿色版）V1.0.50", false);
  std::string alive = desktop::desktop_entry_id(f.program, false);
  // Has the form of our ids but no entry file behind it, so the lists must lose it although there
  // is nothing to delete.
  std::string never_written = desktop::desktop_entry_id("/nowhere/kmind（绿色版）V1.0.1", false);
  write_at(apps + "/" + gone, entry_for(f.downloads + "/kmind（绿色版）V1.0.50"));
  write_at(apps + "/" + alive, entry_for(f.program));
  write_at(apps + "/kmind-viewer.desktop", entry_for("/gone/kmind-viewer"));
  write_at(apps + "/kmind.desktop", entry_for("/gone/kmind", "text/plain;"));  // another program's
  std::string list =
      "[Default Applications]\n"
      "application/x-kmind=" + gone + ";\n"
      "application/x-kvmind=" + never_written + ";kmind-viewer.desktop;\n"
      "text/plain=" + gone + ";\n"
      "[Added Associations]\n"
      "application/x-kmind=" + alive + ";" + gone + ";\n";
  // The user's list lives elsewhere and is linked in.
  fs::create_directories(f.home + "/dotfiles");
  write_at(f.home + "/dotfiles/mimeapps.list", list);
  // The list has to be rewritten through the link. Renaming a new file over it would replace the
  // user's link with a regular file and leave the linked list unchanged.
  fs::create_symlink(f.home + "/dotfiles/mimeapps.list", f.config + "/mimeapps.list");
  write_at(apps + "/mimeapps.list", "[Default Applications]\napplication/x-kmind=" + gone + ";\n");

  desktop::clean_stale_open_with_entries(desktop_of(files, system, f.places()));
  EXPECT_EQ(names_in(apps),
            (std::set<std::string>{alive, "kmind-viewer.desktop", "kmind.desktop", "mimeapps.list"}));
  EXPECT_TRUE(fs::is_symlink(f.config + "/mimeapps.list"));
  // The x-kmind default held just the stale id, so its line is gone. The x-kvmind line keeps the
  // viewer, text/plain is not our type and keeps the id, and the added line keeps the living
  // entry.
  EXPECT_EQ(read_file(f.config + "/mimeapps.list"),
            "[Default Applications]\n"
            "application/x-kvmind=kmind-viewer.desktop;\n"
            "text/plain=" + gone + ";\n"
            "[Added Associations]\n"
            "application/x-kmind=" + alive + ";\n");
  EXPECT_EQ(read_file(apps + "/mimeapps.list"), "[Default Applications]\n");
}

// ---- with the system's own tools ---------------------------------------------------

struct Ran {
  // Stays -1 when the program could not be started, which differs from the exit codes of a program
  // that ran.
  int code = -1;
  std::string output;
};

// Runs a program found through PATH, waits for it, and returns its exit code with everything it
// printed on both output streams.
Ran run(const std::vector<std::string>& args, const std::vector<std::string>& env_extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> argv, envp;
  // The pointer lists borrow the strings' memory, so `args` and `env` must not change until the
  // program is started. That is why the environment is completed first.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both output streams go into the same pipe, so error messages are part of the text shown when a
  // check fails.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end before reading; otherwise the loop below would never
  // see the end of the output.
  close(pipe_fds[1]);
  Ran ran;
  char buffer[4096];
  // Reading to the end comes before waiting. A program that prints more than the pipe holds would
  // otherwise block while the test waits for it to exit.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) ran.output.append(buffer, n);
  close(pipe_fds[0]);
  // No process was started, so there is none to wait for.
  if (rc != 0) return ran;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit code; 128 marks it as failed.
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return ran;
}

bool installed(const char* program) { return access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0; }

TEST(FileAssociationWithSystemTools, TheDesktopOpensDocumentsThroughTheStableCopy) {
  for (const char* tool : {"desktop-file-validate", "update-mime-database", "update-desktop-database", "gio"})
    if (!installed(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
  Folders f;
  // A data home that needs every kind of quoting; the "program" is a copy of touch, so
  // opening a document through the entry creates it.
  std::string data = f.root / "da ta $HOME `id` \"q\" 'a' \\ ; & %f 100% 导图";
  // The pretend program has to go first, because copy_file without options refuses an existing
  // target.
  fs::remove(f.program);
  fs::copy_file("/usr/bin/touch", f.program);
  fs::create_directories(f.home + "/模板");
  write_at(f.config + "/user-dirs.dirs", "XDG_TEMPLATES_DIR=\"$HOME/模板\"\n");
  platform::posix::PosixFileSystem files;
  // Uses the real system object, so the database tools are really run on the temporary data home
  // and their generated files can be read below.
  desktop::run_install_maintenance(desktop_of(files, platform::desktop_system(), f.places(data)));

  std::string entry = data + "/applications/kmind.desktop";
  Ran validated = run({"desktop-file-validate", entry}, {});
  EXPECT_EQ(validated.code, 0) << validated.output;
  EXPECT_EQ(validated.output, "");
  // This file is generated by update-mime-database, so finding the pattern shows that the tool
  // accepted our package text. The cache checked after it comes from update-desktop-database in
  // the same way.
  EXPECT_NE(read_file(data + "/mime/globs2").find("application/x-kmind:*.kmind"), std::string::npos);
  EXPECT_NE(read_file(data + "/mime/globs2").find("application/x-kvmind:*.kvmind"), std::string::npos);
  EXPECT_NE(read_file(data + "/applications/mimeinfo.cache").find("application/x-kmind=kmind.desktop;"),
            std::string::npos);

  // Points gio at the temporary folders, so its answers come from what the maintenance run has
  // just written.
  std::vector<std::string> env = {"XDG_DATA_HOME=" + data, "XDG_CONFIG_HOME=" + f.config, "HOME=" + f.home};
  std::string document = f.root / "计划 1.kmind";
  write_at(document, "{}");
  Ran type = run({"gio", "info", "-a", "standard::content-type", document}, env);
  EXPECT_NE(type.output.find("standard::content-type: application/x-kmind"), std::string::npos) << type.output;
  for (const char* mime : {"application/x-kmind", "application/x-kvmind"}) {
    Ran chosen = run({"gio", "mime", mime}, env);
    EXPECT_NE(chosen.output.find(": kmind.desktop"), std::string::npos) << chosen.output;
  }

  // The new-document template is ours too (an empty file would be plain text), and opening it
  // runs the stable copy: here touch, which moves its time on.
  std::string made = f.home + "/模板/kmind 导图.kmind";
  type = run({"gio", "info", "-a", "standard::content-type", made}, env);
  EXPECT_NE(type.output.find("standard::content-type: application/x-kmind"), std::string::npos) << type.output;
  // A year back, so the time set by touch is certain to differ from it.
  auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  fs::last_write_time(made, long_ago);
  Ran opened_template = run({"gio", "open", made}, env);
  EXPECT_EQ(opened_template.code, 0) << opened_template.output;
  // gio returns once the program has been launched, not when it has finished, so the effect is
  // polled for up to 100 times 50 ms, five seconds in all.
  for (int i = 0; i < 100 && fs::last_write_time(made) == long_ago; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(fs::last_write_time(made), long_ago);

  // GLib reads the Exec line back into exactly the stable copy and the document.
  std::string opened = f.root / "opened by the entry.kmind";
  // The document does not exist yet and its name contains spaces. It appears under exactly this
  // name only if the quoted program path and the document both arrive as single arguments.
  Ran launched = run({"gio", "launch", entry, opened}, env);
  EXPECT_EQ(launched.code, 0) << launched.output;
  for (int i = 0; i < 100 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(opened));
}

}  // namespace
}  // namespace korvel
