/*
 * Drives the save_export command through the dispatcher, with files on disk and a fake dialog
 * whose answers must be queued before the call that uses them. An export takes the chosen path,
 * adds a missing extension, may ask about replacing, refuses a file another window holds, writes
 * the bytes and last records the path in exported_path, which decides what open_project_path may
 * read. Processes made from one World stand for separate windows competing for the same document
 * locks.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "documents/commands.h"
#include "documents/document_lock.h"
#include "export/save_export.h"
#include "host/dispatcher.h"
#include "services_fixture.h"

namespace korvel {
namespace {

using testing::Process;
using testing::World;

// Folds the outcome into one string so that a test can compare status and payload together: a
// command answering null gives "ok:null", and a name the dispatcher does not know gives "unknown".
std::string call(Process& p, std::string_view name, const Json& args = Json::object()) {
  auto answer = dispatch_command(name, &args, Injected{p.state, p.window, p.services});
  if (!answer) return "unknown";
  return (answer->ok ? "ok:" : "error:") + answer->payload;
}

Json export_args(const std::string& name, const Json& bytes) { return {{"suggestedName", name}, {"bytes", bytes}}; }

// A file that cannot be opened also reads as "", so comparing with an empty string would not prove
// that the file exists.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Dereferences the lock without checking it, so call this only while exported_path is not
// poisoned.
std::optional<std::string> exported(Process& p) { return **p.state.exported_path.lock(); }

std::string written(const std::string& name, const std::string& path) {
  return "ok:{\"canceled\":false,\"skipped\":false,\"name\":" + json_string(name) + ",\"path\":" + json_string(path) + "}";
}

TEST(SaveExport, SuggestedExtension) {
  struct Case {
    const char* chosen;
    const char* suggested;
    const char* target;
  };
  // Only the last path component counts, so the dot in a.b is ignored. A leading dot starts no
  // extension, while a trailing dot stops one from being added. From x.tar.gz just .gz is taken.
  const Case cases[] = {
      {"/d/报告", "思维导图.png", "/d/报告.png"},
      {"/d/报告.jpg", "思维导图.png", "/d/报告.jpg"},
      {"/d/.map", "思维导图.png", "/d/.map.png"},
      {"/d/报告.", "思维导图.png", "/d/报告."},
      {"/d/报告", "思维导图", "/d/报告"},
      {"/d/a.b/报告", "x.kmind", "/d/a.b/报告.kmind"},
      {"/d/报告", "x.tar.gz", "/d/报告.gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_suggested_extension(c.chosen, c.suggested), c.target) << c.chosen;
}

TEST(SaveExport, CancelWritesNothingAndKeepsTheLastExport) {
  World world;
  auto p = world.process(1);
  **p->state.exported_path.lock() = std::string("/earlier.png");
  // No answer was queued, which the fake dialog treats as a cancel.
  EXPECT_EQ(call(*p, "save_export", export_args("图.png", Json::array({1, 2}))),
            R"(ok:{"canceled":true,"skipped":false,"name":"","path":""})");
  ASSERT_EQ(p->dialogs.asked.size(), 1u);
  const auto& options = p->dialogs.asked[0];
  EXPECT_EQ(options.title, "导出文件");
  EXPECT_EQ(options.default_name, "图.png");
  EXPECT_FALSE(options.filter);
  EXPECT_FALSE(options.start_on_desktop);
  EXPECT_EQ(exported(*p), "/earlier.png");
  EXPECT_TRUE(world.docs.names().empty());
}

TEST(SaveExport, WritesTheBytesAsReceivedAndRemembersTheFile) {
  World world;
  auto p = world.process(1);
  p->dialogs.answers.push_back(world.docs / "报告");
  std::string target = world.docs / "报告.png";
  EXPECT_EQ(call(*p, "save_export", export_args("思维导图.png", {{"$bytes", "AP8HCg=="}})), written("报告.png", target));
  // The Base64 text AP8HCg== decodes to 00 FF 07 0A. The length 4 is given because the leading NUL
  // would otherwise end the literal at once.
  EXPECT_EQ(read(target), std::string("\x00\xff\x07\n", 4));
  EXPECT_EQ(exported(*p), target);
  EXPECT_EQ(world.docs.names(), (std::set<std::string>{"报告.png"})) << "no temporary is left";

  // Exporting again: only the second file may be opened.
  std::string second = world.docs / "b.kmind";
  p->dialogs.answers.push_back(second);
  // 123 and 125 are the character codes of "{}", so the exported file can be opened as a document
  // below.
  ASSERT_EQ(call(*p, "save_export", export_args("x.kmind", Json::array({123, 125}))), written("b.kmind", second));
  EXPECT_TRUE(call(*p, "open_project_path", {{"path", second}}).starts_with("ok:{\"canceled\":false,\"content\":\"{}\""));
  EXPECT_EQ(call(*p, "open_project_path", {{"path", target}}), "error:只能读取刚刚由本应用导出的导图文件");
}

TEST(SaveExport, AnAppendedExtensionAsksBeforeReplacing) {
  World world;
  auto p = world.process(1);
  std::string target = world.docs.write("计划.kmind", "old");
  p->dialogs.answers.push_back(world.docs / "计划");
  p->dialogs.confirmations.push_back(false);
  EXPECT_EQ(call(*p, "save_export", export_args("x.kmind", Json::array({123, 125}))),
            R"(ok:{"canceled":true,"skipped":false,"name":"","path":""})");
  // The question names the path with its extension added, which is the file that would really be
  // replaced, not the name picked in the dialog.
  EXPECT_EQ(p->dialogs.asked_to_replace, (std::vector<std::string>{target}));
  EXPECT_EQ(read(target), "old");
  EXPECT_FALSE(exported(*p));

  p->dialogs.answers.push_back(world.docs / "计划");
  p->dialogs.confirmations.push_back(true);
  EXPECT_EQ(call(*p, "save_export", export_args("x.kmind", Json::array({123, 125}))), written("计划.kmind", target));
  EXPECT_EQ(read(target), "{}");

  // A name the dialog itself confirmed is not asked about a second time.
  p->dialogs.answers.push_back(target);
  ASSERT_TRUE(call(*p, "save_export", export_args("x.kmind", Json::array({49}))).starts_with("ok:"));
  // The count stays at the two questions from the earlier exports.
  EXPECT_EQ(p->dialogs.asked_to_replace.size(), 2u);
  EXPECT_EQ(read(target), "1");
}

TEST(SaveExport, RefusesADocumentAnotherWindowHolds) {
  World world;
  auto p = world.process(1);
  auto other = world.process(2);
  std::string doc = world.docs.write("占用.kmind", "theirs");
  other->dialogs.answers.push_back(doc);
  ASSERT_TRUE(call(*other, "open_project").starts_with("ok:"));
  // Opening alone does not hold the document; activating it takes the lock that the export then
  // runs into.
  ASSERT_EQ(call(*other, "activate_project_path", {{"path", doc}}), "ok:null");

  p->dialogs.answers.push_back(doc);
  EXPECT_EQ(call(*p, "save_export", export_args("x.kmind", Json::array({49}))), std::string("error:") + kExportTargetInUse);
  EXPECT_EQ(read(doc), "theirs");
  EXPECT_FALSE(exported(*p));

  // This window's own document may be written over; its lock stays held.
  std::string mine = world.docs.write("mine.kmind", "{}");
  p->dialogs.answers.push_back(mine);
  ASSERT_TRUE(call(*p, "open_project").starts_with("ok:"));
  ASSERT_EQ(call(*p, "activate_project_path", {{"path", mine}}), "ok:null");
  p->dialogs.answers.push_back(mine);
  EXPECT_EQ(call(*p, "save_export", export_args("x.kmind", Json::array({50}))), written("mine.kmind", mine));
  EXPECT_EQ(read(mine), "2");
  // Asking from the other window shows that the overwrite did not release this window's lock.
  EXPECT_FALSE(acquire_document_lock(lock_services(other->services), mine).ok());
}

TEST(SaveExport, WriteFailureAndWrongArguments) {
  World world;
  auto p = world.process(1);
  // The folder "missing" does not exist, so the failure comes from the write, after the dialog has
  // been answered.
  p->dialogs.answers.push_back(world.docs / "missing/a.png");
  std::string answer = call(*p, "save_export", export_args("a.png", Json::array({1})));
  EXPECT_TRUE(answer.starts_with("error:")) << answer;
  EXPECT_FALSE(exported(*p));
  // 256 is one past the largest byte value, so the array is refused instead of being wrapped to 0.
  EXPECT_TRUE(call(*p, "save_export", export_args("a.png", Json::array({256}))).starts_with("error:invalid args `bytes`"));
  EXPECT_TRUE(call(*p, "save_export", {{"suggestedName", 1}, {"bytes", Json::array()}}).starts_with("error:invalid args `suggestedName`"));
  EXPECT_EQ(p->dialogs.asked.size(), 1u) << "a refused call shows no dialog";
}

TEST(SaveExport, PoisonedExportPathAfterTheWrite) {
  World world;
  auto p = world.process(1);
  p->state.exported_path.poison_for_test();
  p->dialogs.answers.push_back(world.docs / "a.png");
  // The path is recorded after the write, so a poisoned lock turns the answer into an error
  // although the file is already complete on disk.
  EXPECT_EQ(call(*p, "save_export", export_args("a.png", Json::array({1}))), std::string("error:") + kPoisonedLock);
  EXPECT_EQ(read(world.docs / "a.png"), "\x01");
}

}  // namespace
}  // namespace korvel
