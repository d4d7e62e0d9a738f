/*
 * Runs the page's commands through the real dispatcher and compares the exact answers, since the
 * page depends on their field order and messages. Each World has its own document folder, and each
 * Process in it stands for one program with its own state, window, scripted dialogs and fake
 * files. A file is first opened or dropped, which sets opened_path, and then activated or saved,
 * which sets current_path and takes the document lock. Tests check the answer, the files on disk,
 * both paths and the lock.
 */
#include <gtest/gtest.h>

#include "documents/commands.h"
#include "documents/document_lock.h"
#include "host/dispatcher.h"
#include "services_fixture.h"

namespace korvel {
namespace {

using testing::Process;
using testing::World;

// "ok:<json>" or "error:<message>".
std::string call(Process& p, std::string_view name, const Json& args = Json::object()) {
  auto answer = dispatch_command(name, &args, Injected{p.state, p.window, p.services});
  if (!answer) return "unknown";
  return (answer->ok ? "ok:" : "error:") + answer->payload;
}

Json save_args(const std::string& content, const std::string& name, bool save_as = false, bool rename = false) {
  return {{"content", content}, {"suggestedName", name}, {"saveAs", save_as}, {"renameCurrent", rename}};
}

// Copies the value out, so the field is unlocked again before the next command needs it.
std::optional<std::string> field(Guarded<std::optional<std::string>>& guarded) { return **guarded.lock(); }

// Tries the lock as a further process would. A lock it gets is a temporary that goes on return, so
// the probe itself does not block later steps.
bool can_take(World& world, const std::string& path) {
  auto other = world.process(999);
  return acquire_document_lock(lock_services(other->services), path).ok();
}

TEST(NewProject, ForgetsTheTargetAndReleasesTheLock) {
  World world;
  auto p = world.process(1);
  std::string doc = world.docs.write("Plan.kmind", "{}");
  p->dialogs.answers.push_back(doc);
  ASSERT_TRUE(call(*p, "open_project").starts_with("ok:"));
  ASSERT_EQ(call(*p, "activate_project_path", {{"path", doc}}), "ok:null");
  EXPECT_FALSE(can_take(world, doc));
  EXPECT_EQ(call(*p, "new_project"), "ok:null");
  EXPECT_FALSE(field(p->state.current_path));
  EXPECT_FALSE(field(p->state.opened_path));
  EXPECT_TRUE(can_take(world, doc));
  // The file is still there, but new_project also forgot that it had been opened, so it cannot
  // become the target without being opened again.
  EXPECT_EQ(call(*p, "activate_project_path", {{"path", doc}}),
            "error:只能将刚刚由本应用打开的导图文件设为当前保存目标");
  // With no target and no lock left, a further call must still succeed.
  EXPECT_EQ(call(*p, "new_project"), "ok:null");
}

TEST(OpenProject, DialogCancelAndRead) {
  World world;
  auto p = world.process(1);
  // No dialog answer is queued, which counts as a cancel: the record keeps its full shape with
  // empty strings instead of an error.
  EXPECT_EQ(call(*p, "open_project"), R"(ok:{"canceled":true,"content":"","format":"","name":"","path":"","bytes":null})");
  ASSERT_EQ(p->dialogs.asked.size(), 1u);
  const auto& options = p->dialogs.asked[0];
  EXPECT_EQ(options.title, "打开思维导图");
  EXPECT_TRUE(options.start_on_desktop);
  EXPECT_EQ(options.filter->name, "所有可打开的导图文件");
  EXPECT_EQ(options.filter->extensions, (std::vector<std::string>{"kmind", "kvmind", "tqmind", "xmind"}));
  EXPECT_FALSE(field(p->state.opened_path));

  // The file holds a backslash followed by an n, not a line break, so the answer must escape the
  // backslash as well as the quotes. The dialog's filter does not list json, yet such a file is
  // read when chosen.
  std::string json = world.docs.write("a.json", "{\"x\":\"\\n\"}");
  p->dialogs.answers.push_back(json);
  EXPECT_EQ(call(*p, "open_project"), "ok:{\"canceled\":false,\"content\":\"{\\\"x\\\":\\\"\\\\n\\\"}\",\"format\":\"json\","
                                      "\"name\":\"a.json\",\"path\":" + json_string(json) + ",\"bytes\":null}");
  EXPECT_EQ(field(p->state.opened_path), json);
  // A failed read leaves the previously opened file as it was.
  p->dialogs.answers.push_back(world.docs / "gone.kmind");
  EXPECT_EQ(call(*p, "open_project"), "error:No such file or directory (os error 2)");
  EXPECT_EQ(field(p->state.opened_path), json);
}

TEST(OpenProjectPath, OnlyTheLastExport) {
  World world;
  auto p = world.process(1);
  std::string exported = world.docs.write("Export.kmind", "{}");
  const std::string only = "error:只能读取刚刚由本应用导出的导图文件";
  EXPECT_EQ(call(*p, "open_project_path", {{"path", exported}}), only);
  **p->state.exported_path.lock() = exported;
  // Another spelling of the exported file. It is accepted although the text differs, and
  // opened_path keeps the spelling that the caller used.
  std::string spelled = world.docs.path() + "//./Export.kmind";
  EXPECT_TRUE(call(*p, "open_project_path", {{"path", spelled}}).starts_with("ok:{\"canceled\":false"));
  EXPECT_EQ(field(p->state.opened_path), spelled);
  EXPECT_TRUE(call(*p, "open_project_path", {{"path", exported}}).starts_with("ok:"));
  EXPECT_EQ(call(*p, "open_project_path", {{"path", world.docs / "export.kmind"}}), only);
  // The path now equals the exported one letter for letter but leads to no file, so a match of the
  // text alone is not enough.
  std::filesystem::remove(exported);
  EXPECT_EQ(call(*p, "open_project_path", {{"path", exported}}), only);
}

TEST(OpenDroppedProject, ChecksInOrder) {
  World world;
  auto p = world.process(1);
  std::string doc = world.docs.write("MAP.KMIND", "{}");
  std::filesystem::create_directory(world.docs / "x.kmind");
  struct Case {
    Json paths;
    std::string answer;
  };
  // The folder, the missing file and the overlong name all end in an accepted extension, so each
  // is refused for its own reason and not for its type. The long name has 306 bytes where a name
  // may have 255.
  const Case cases[] = {
      {Json::array(), "error:一次只能拖入一个导图文件"},
      {Json::array({doc, doc}), "error:一次只能拖入一个导图文件"},
      {Json::array({world.docs / "x.kmind"}), "error:请拖入一个导图文件，不能拖入文件夹"},
      // A name that cannot be looked up says why.
      {Json::array({world.docs / "gone.kmind"}), "error:No such file or directory (os error 2)"},
      {Json::array({world.docs / (std::string(300, 'n') + ".kmind")}), "error:File name too long (os error 36)"},
      {Json::array({world.docs.write("a.json", "{}")}), "error:仅支持 kmind、kvmind、tqmind 和 xmind 文件"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(*p, "open_dropped_project", {{"paths", c.paths}}), c.answer);
  EXPECT_FALSE(field(p->state.opened_path));
  // The upper-case extension is accepted. Unlike the record of open_project, this one has no
  // "canceled" field, as no dialog was involved.
  EXPECT_TRUE(call(*p, "open_dropped_project", {{"paths", {doc}}}).starts_with("ok:{\"content\":\"{}\""));
  EXPECT_EQ(field(p->state.opened_path), doc);
  // Here paths is a bare string instead of a list, which is refused as a malformed argument before
  // the checks above apply.
  EXPECT_TRUE(call(*p, "open_dropped_project", {{"paths", doc}}).starts_with("error:invalid args `paths`"));
}

TEST(TakePendingProject, AnswersOnce) {
  World world;
  auto p = world.process(1);
  EXPECT_EQ(call(*p, "take_pending_project"), "ok:null");
  **p->state.pending_document.lock() = OpenedDocument{"{}", "json", "a.kmind", "/a.kmind", std::nullopt};
  EXPECT_EQ(call(*p, "take_pending_project"),
            R"(ok:{"content":"{}","format":"json","name":"a.kmind","path":"/a.kmind","bytes":null})");
  // The first answer emptied the field, so a page that asks again does not load the document
  // twice.
  EXPECT_EQ(call(*p, "take_pending_project"), "ok:null");
}

TEST(SaveProject, FirstSaveAddsTheExtensionAndTakesTheLock) {
  World world;
  auto p = world.process(1);
  // The user typed no extension; ".kmind" is added after the dialog has closed. No such file
  // exists yet, so no question about replacing follows.
  p->dialogs.answers.push_back(world.docs / "Plan");
  std::string answer = call(*p, "save_project", save_args("{\"计划\":1}", "计划.kmind"));
  std::string plan = world.docs / "Plan.kmind";
  EXPECT_EQ(answer, "ok:{\"canceled\":false,\"skipped\":false,\"name\":\"Plan.kmind\",\"path\":" + json_string(plan) + "}");
  const auto& options = p->dialogs.asked.at(0);
  EXPECT_EQ(options.title, "首次保存思维导图");
  EXPECT_TRUE(options.start_on_desktop);
  EXPECT_EQ(options.default_name, "计划.kmind");
  EXPECT_EQ(options.filter->name, "Korvel导图文件");
  EXPECT_EQ(testing::read_file(plan), "{\"计划\":1}");
  EXPECT_EQ(field(p->state.current_path), plan);
  EXPECT_EQ(field(p->state.opened_path), plan);
  EXPECT_FALSE(can_take(world, plan));
  EXPECT_TRUE(p->dialogs.asked_to_replace.empty());

  // A plain save: no dialog; the lock follows the file written (a new inode), and the
  // marker of the one before is gone.
  std::string marker = (**p->state.document_lock.lock())->marker_path();
  // Without renameCurrent the suggested name is ignored once there is a target: the content goes
  // to Plan.kmind, not to other.kmind.
  EXPECT_TRUE(call(*p, "save_project", save_args("2", "other.kmind")).starts_with("ok:"));
  EXPECT_EQ(p->dialogs.asked.size(), 1u);
  EXPECT_EQ(testing::read_file(plan), "2");
  std::string now = (**p->state.document_lock.lock())->marker_path();
  EXPECT_NE(now, marker);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(std::filesystem::exists(now));
  EXPECT_FALSE(can_take(world, plan));
}

TEST(SaveProject, NotYetExistingTargetIsLockedAsALaterStartWouldLockIt) {
  World world;
  auto p = world.process(1);
  std::filesystem::create_directory(world.docs / "maps");
  // A file that does not exist yet cannot be resolved itself, so the lock has to rest on its
  // resolved folder. Otherwise alias/New.kmind and maps/New.kmind would count as two documents.
  std::filesystem::create_symlink(world.docs / "maps", world.docs / "alias");
  p->dialogs.answers.push_back(world.docs / "alias/New");
  ASSERT_TRUE(call(*p, "save_project", save_args("{}", "New.kmind")).starts_with("ok:"));
  // Another process named with the real folder must find the document taken.
  EXPECT_FALSE(can_take(world, world.docs / "maps/New.kmind"));
}

TEST(SaveProject, AddedExtensionNeverReplacesAnotherFileSilently) {
  World world;
  auto p = world.process(1);
  std::string plan = world.docs.write("Plan.kmind", "precious");
  // The dialog only saw "Plan", so it could not warn about Plan.kmind. The command must ask
  // itself, and a refusal answers like a cancelled dialog.
  p->dialogs.answers.push_back(world.docs / "Plan");
  p->dialogs.confirmations.push_back(false);
  EXPECT_EQ(call(*p, "save_project", save_args("new", "x.kmind")),
            R"(ok:{"canceled":true,"skipped":false,"name":"","path":""})");
  EXPECT_EQ(p->dialogs.asked_to_replace, std::vector<std::string>{plan});
  EXPECT_EQ(testing::read_file(plan), "precious");
  EXPECT_FALSE(field(p->state.current_path));

  p->dialogs.answers.push_back(world.docs / "Plan");
  p->dialogs.confirmations.push_back(true);
  EXPECT_TRUE(call(*p, "save_project", save_args("new", "x.kmind")).starts_with("ok:{\"canceled\":false"));
  EXPECT_EQ(testing::read_file(plan), "new");
  // The file the dialog itself confirmed is not asked about again.
  p->dialogs.answers.push_back(plan);
  EXPECT_TRUE(call(*p, "save_project", save_args("third", "x.kmind", true)).starts_with("ok:"));
  // The two questions come from the two answers without an extension; the third answer named the
  // full file.
  EXPECT_EQ(p->dialogs.asked_to_replace.size(), 2u);
  EXPECT_EQ(p->dialogs.asked.back().title, "保存思维导图");
  EXPECT_FALSE(p->dialogs.asked.back().start_on_desktop);
}

// Starts each test with Plan.kmind already saved as "v1", set as the target and locked. This uses
// up one dialog, so a later count of 1 means that no further dialog was shown.
struct Saved : ::testing::Test {
  World world;
  std::unique_ptr<Process> p = world.process(1);
  std::string plan = world.docs.write("Plan.kmind", "old");
  void SetUp() override {
    p->dialogs.answers.push_back(plan);
    ASSERT_TRUE(call(*p, "save_project", save_args("v1", "Plan.kmind")).starts_with("ok:"));
  }
};

TEST_F(Saved, RenameToAFreeNameMovesFileAndLock) {
  // Only the last part of the suggested name is used: "../Renamed" loses its folder, gains the
  // extension and stays beside the old file.
  std::string answer = call(*p, "save_project", save_args("v2", "../Renamed", false, true));
  std::string renamed = world.docs / "Renamed.kmind";
  EXPECT_EQ(answer, "ok:{\"canceled\":false,\"skipped\":false,\"name\":\"Renamed.kmind\",\"path\":" +
                        json_string(renamed) + "}");
  EXPECT_EQ(world.docs.names(), std::set<std::string>{"Renamed.kmind"});
  EXPECT_EQ(testing::read_file(renamed), "v2");
  EXPECT_EQ(field(p->state.current_path), renamed);
  EXPECT_TRUE(can_take(world, plan));
  EXPECT_FALSE(can_take(world, renamed));
}

TEST_F(Saved, RenameCases) {
  world.docs.write("Taken.kmind", "theirs");
  EXPECT_EQ(call(*p, "save_project", save_args("v2", "Taken.kmind", false, true)), "error:文件名已存在：Taken.kmind");
  EXPECT_EQ(testing::read_file(world.docs / "Taken.kmind"), "theirs");
  EXPECT_EQ(testing::read_file(plan), "v1");
  // The same name is a plain save; an empty or undecodable name becomes mind-map.kmind.
  EXPECT_TRUE(call(*p, "save_project", save_args("v3", "Plan.kmind", false, true)).starts_with("ok:"));
  EXPECT_EQ(testing::read_file(plan), "v3");
  // The trailing slash is dropped, so "dir/" gives dir.kmind, while ".." has no usable name. Each
  // rename removes the file before it, which is why only two names are left at the end.
  EXPECT_TRUE(call(*p, "save_project", save_args("v4", "dir/", false, true)).find("dir.kmind") != std::string::npos);
  EXPECT_TRUE(call(*p, "save_project", save_args("v5", "..", false, true)).find("mind-map.kmind") != std::string::npos);
  EXPECT_EQ(world.docs.names(), (std::set<std::string>{"Taken.kmind", "mind-map.kmind"}));
}

TEST_F(Saved, RenameWhoseOldFileStaysWarns) {
  // Only the removal of this one path fails. The new file is already written by then, so the
  // command reports a warning and leaves both files.
  p->files.fail_for["remove"] = plan;
  std::string answer = call(*p, "save_project", save_args("v2", "New.kmind", false, true));
  EXPECT_NE(answer.find(",\"warning\":\"新文件已保存；旧文件名删除失败，请稍后手动删除：Permission denied (os error 13)\"}"),
            std::string::npos)
      << answer;
  EXPECT_TRUE(std::filesystem::exists(plan));
}

TEST_F(Saved, SaveAsIgnoresRenameAndDeletesNothing) {
  std::string copy = world.docs / "Copy.kmind";
  p->dialogs.answers.push_back(copy);
  EXPECT_TRUE(call(*p, "save_project", save_args("v2", "Other.kmind", true, true)).starts_with("ok:"));
  EXPECT_EQ(world.docs.names(), (std::set<std::string>{"Plan.kmind", "Copy.kmind"}));
  // The lock has moved on to the copy, so another window may now open the original.
  EXPECT_TRUE(can_take(world, plan));
}

TEST_F(Saved, RefusalsChangeNothing) {
  // Over the limit: refused before any dialog.
  std::string big(134217729, ' ');
  EXPECT_EQ(call(*p, "save_project", save_args(big, "x", true)),
            "error:导图内容超过 128 MB，无法安全保存。请删除部分大图片后重试");
  EXPECT_EQ(p->dialogs.asked.size(), 1u);

  // A target held by another window.
  std::string theirs = world.docs.write("Theirs.kmind", "theirs");
  auto other = world.process(2);
  // Kept in a variable so that the other window holds the lock for the rest of the test.
  auto held = acquire_document_lock(lock_services(other->services), theirs);
  ASSERT_TRUE(held);
  p->dialogs.answers.push_back(theirs);
  EXPECT_EQ(call(*p, "save_project", save_args("mine", "x", true)), "error:该文件已在另一个窗口中打开");
  EXPECT_EQ(testing::read_file(theirs), "theirs");

  // A failed write keeps the old lock and paths, and frees the new target.
  std::string fresh = world.docs / "Fresh.kmind";
  // The flush fails after the new target has been locked and its temporary written, so both have
  // to be undone. The list of names at the end shows that no part of Fresh.kmind stays.
  p->files.fail.insert("sync");
  p->dialogs.answers.push_back(fresh);
  EXPECT_EQ(call(*p, "save_project", save_args("x", "x", true)), "error:Input/output error (os error 5)");
  EXPECT_EQ(field(p->state.current_path), plan);
  EXPECT_TRUE(can_take(world, fresh));
  EXPECT_FALSE(can_take(world, plan));
  EXPECT_EQ(world.docs.names(), (std::set<std::string>{"Plan.kmind", "Theirs.kmind"}));
}

TEST_F(Saved, PoisonedFieldFailsOnlyItsCommands) {
  p->state.current_path.poison_for_test();
  EXPECT_EQ(call(*p, "save_project", save_args("v2", "x")), "error:poisoned lock: another task failed inside");
  EXPECT_EQ(call(*p, "new_project"), "error:poisoned lock: another task failed inside");
  // The save was refused before it touched the file. The pending document sits in a field of its
  // own, so its command still works below.
  EXPECT_EQ(testing::read_file(plan), "v1");
  EXPECT_EQ(call(*p, "take_pending_project"), "ok:null");
}

// The page opens a file, then the unsaved-changes prompt saves the current document before
// the opened one is activated: the save must not take the opened file's place.
TEST_F(Saved, SaveWhileAnOpenWaitsKeepsTheOpenedFile) {
  std::string chosen = world.docs.write("Chosen.kmind", "{}");
  p->dialogs.answers.push_back(chosen);
  ASSERT_TRUE(call(*p, "open_project").starts_with("ok:{\"canceled\":false"));
  ASSERT_TRUE(call(*p, "save_project", save_args("v2", "Plan.kmind")).starts_with("ok:"));
  EXPECT_EQ(testing::read_file(plan), "v2");
  // The save went to the old target, but the file waiting to be activated must stay recorded, or
  // the next call would be refused.
  EXPECT_EQ(field(p->state.opened_path), chosen);
  EXPECT_EQ(call(*p, "activate_project_path", {{"path", chosen}}), "ok:null");
  EXPECT_EQ(field(p->state.current_path), chosen);
  // Activating the chosen file moved the lock over to it and freed the previous document.
  EXPECT_TRUE(can_take(world, plan));
  // Once the opened file is the target, saves follow the target again.
  std::string copy = world.docs / "Copy.kmind";
  p->dialogs.answers.push_back(copy);
  ASSERT_TRUE(call(*p, "save_project", save_args("v3", "Copy.kmind", true)).starts_with("ok:"));
  EXPECT_EQ(field(p->state.opened_path), copy);
}

TEST(SaveProject, FirstSaveWhileADroppedFileWaitsKeepsTheDroppedFile) {
  World world;
  auto p = world.process(1);
  std::string dropped = world.docs.write("Dropped.kmind", "{}");
  ASSERT_TRUE(call(*p, "open_dropped_project", {{"paths", {dropped}}}).starts_with("ok:"));
  p->dialogs.answers.push_back(world.docs / "New");
  ASSERT_TRUE(call(*p, "save_project", save_args("new", "New.kmind")).starts_with("ok:"));
  EXPECT_EQ(field(p->state.current_path), world.docs / "New.kmind");
  EXPECT_EQ(field(p->state.opened_path), dropped);
  EXPECT_EQ(call(*p, "activate_project_path", {{"path", dropped}}), "ok:null");
  // The new file was locked only while it was the target; activating the dropped one releases it.
  EXPECT_TRUE(can_take(world, world.docs / "New.kmind"));
}

TEST(ActivateProjectPath, AcceptsOnlyTheOpenedNativeDocument) {
  World world;
  auto p = world.process(1);
  std::string upper = world.docs.write("Plan.TQMIND", "{}");
  std::filesystem::create_directory(world.docs / "Dir.kmind");
  const std::string invalid = "error:只能将有效的Korvel导图文件设为当前保存目标";
  // A foreign format, plain JSON, a folder with a native extension and a missing file: these get
  // the "not valid" message, while a valid file that was never opened gets the other one below.
  for (std::string path : {world.docs.write("P.xmind", ""), world.docs.write("P.json", ""), world.docs / "Dir.kmind",
                           world.docs / "missing.kmind"})
    EXPECT_EQ(call(*p, "activate_project_path", {{"path", path}}), invalid) << path;
  EXPECT_EQ(call(*p, "activate_project_path", {{"path", upper}}),
            "error:只能将刚刚由本应用打开的导图文件设为当前保存目标");
  ASSERT_TRUE(call(*p, "open_dropped_project", {{"paths", {upper}}}).starts_with("ok:"));
  EXPECT_EQ(call(*p, "activate_project_path", {{"path", upper}}), "ok:null");
  std::string marker = (**p->state.document_lock.lock())->marker_path();
  // The same file under another spelling: the lock in place is kept, as the unchanged marker path
  // shows, while current_path takes the new spelling.
  EXPECT_EQ(call(*p, "activate_project_path", {{"path", world.docs.path() + "/./Plan.TQMIND"}}), "ok:null");
  EXPECT_EQ((**p->state.document_lock.lock())->marker_path(), marker);
  EXPECT_EQ(field(p->state.current_path), world.docs.path() + "/./Plan.TQMIND");
  EXPECT_FALSE(can_take(world, upper));

  // Another window holds it.
  auto q = world.process(2);
  // Reading needs no lock, so a second window can still open the file; it is refused only when it
  // wants to make it the save target.
  ASSERT_TRUE(call(*q, "open_dropped_project", {{"paths", {upper}}}).starts_with("ok:"));
  EXPECT_EQ(call(*q, "activate_project_path", {{"path", upper}}), "error:该文件已在另一个窗口中打开");
  EXPECT_FALSE(field(q->state.current_path));
}

TEST(ActivateProjectPath, MarkerWriteFailureReleasesTheNewLock) {
  World world;
  auto p = world.process(1);
  std::string doc = world.docs.write("Plan.kmind", "{}");
  ASSERT_TRUE(call(*p, "open_dropped_project", {{"paths", {doc}}}).starts_with("ok:"));
  // The lock is taken before its marker is written, and the marker needs the window handle. When
  // that step fails the lock must go again, or the document would stay blocked with no window
  // using it.
  p->window.handle_available = false;
  EXPECT_EQ(call(*p, "activate_project_path", {{"path", doc}}), "error:the window handle is not available");
  EXPECT_TRUE(can_take(world, doc));
  p->window.handle_available = true;
  // Now the handle is there but writing the marker fails. Getting this far also shows that the
  // first failure and the probe left no lock behind.
  p->files.fail.insert("marker");
  EXPECT_EQ(call(*p, "activate_project_path", {{"path", doc}}), "error:No space left on device (os error 28)");
  EXPECT_TRUE(can_take(world, doc));
}

}  // namespace
}  // namespace korvel
