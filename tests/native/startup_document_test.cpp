/*
 * Checks how a document named on the command line is found, locked and handed to the page.
 * find_startup_document picks the path; start() then takes the lock, stores it in the process
 * state and lets take_startup_document read the file. The page's side is played through dispatched
 * commands: it takes the pending project, may activate its path, and shows the main window. The
 * tests follow when the lock is kept and when another process can get it.
 */
#include <gtest/gtest.h>

#include "documents/commands.h"
#include "documents/startup_document.h"
#include "host/dispatcher.h"
#include "services_fixture.h"

namespace korvel {
namespace {

using testing::World;

TEST(StartupDocument, FirstMatchingArgumentThatNamesAFile) {
  World world;
  platform::posix::PosixFileSystem files;
  std::string b = world.docs.write("b.kmind", "{}"), c = world.docs.write("c.kmind", "{}");
  std::string upper = world.docs.write("PLAN.KMIND", "{}"), xmind = world.docs.write("Plan.XMind", "");
  std::string json = world.docs.write("plan.json", "{}"), bak = world.docs.write("plan.kmind.bak", "");
  std::filesystem::create_directory(world.docs / "x.kmind");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> found;
  };
  // Matching goes by extension in either letter case and needs an existing file, not a folder. In
  // the third row the option, the .json, the .bak and the missing file are passed over before
  // PLAN.KMIND. Contents do not matter here: the .XMind file is empty and still found.
  const Case cases[] = {
      {{"kmind", "notes.txt", b, c}, b},
      {{"kmind", world.docs / "x.kmind", c}, c},
      {{"kmind", "--help", json, bak, world.docs / "gone.kmind", upper}, upper},
      {{"kmind", xmind}, xmind},
      {{b}, std::nullopt},  // the program's own path is never a document
      {{"kmind", json}, std::nullopt},
  };
  for (const auto& one : cases) EXPECT_EQ(find_startup_document(files, one.args), one.found);
}

struct Startup : ::testing::Test {
  World world;
  std::unique_ptr<testing::Process> p = world.process(7);
  std::string call(std::string_view name, const Json& args = Json::object()) {
    auto answer = dispatch_command(name, &args, Injected{p->state, p->window, p->services});
    return (answer->ok ? "ok:" : "error:") + answer->payload;
  }
  // What start-up does: the lock first, then the set-up step.
  void start(const std::string& path) {
    auto lock = acquire_document_lock(lock_services(p->services), path);
    ASSERT_TRUE(lock);
    **p->state.document_lock.lock() = std::move(*lock);
    take_startup_document(p->state, p->services, p->window, path);
  }
  // Tries the lock as a second process from the same world, which shares the lock table. A lock it
  // gets is a temporary that is gone when the call returns, so probing does not keep the document.
  bool can_take(const std::string& path) {
    auto other = world.process(99);
    return acquire_document_lock(lock_services(other->services), path).ok();
  }
};

TEST_F(Startup, HandsTheDocumentToThePageAndMarksTheLock) {
  std::string doc = world.docs.write("Plan.kmind", "{\"a\":1}");
  start(doc);
  // The marker holds pid, window handle and key path on three lines; with pid 7 the handle is
  // 0x400000 + 7, written as 4194311.
  auto& lock = **p->state.document_lock.lock();
  ASSERT_TRUE(lock);
  EXPECT_EQ(testing::read_file(lock->marker_path()),
            "7\n" + std::to_string(p->window.handle) + "\n" + document_key(p->files, doc).key_path);
  EXPECT_EQ(**p->state.opened_path.lock(), doc);
  // Opened is not yet current: the path becomes the save target only when the page activates it.
  EXPECT_FALSE(**p->state.current_path.lock());
  EXPECT_EQ(call("take_pending_project"), "ok:{\"content\":\"{\\\"a\\\":1}\",\"format\":\"json\",\"name\":\"Plan.kmind\","
                                          "\"path\":" + json_string(doc) + ",\"bytes\":null}");
  EXPECT_EQ(call("take_pending_project"), "ok:null");
  // The page accepts it: it becomes the save target and stays locked past the reveal.
  EXPECT_EQ(call("activate_project_path", {{"path", doc}}), "ok:null");
  EXPECT_EQ(call("show_main_window"), "ok:null");
  EXPECT_FALSE(can_take(doc));
}

TEST_F(Startup, UnreadableDocumentFreesItsLock) {
  std::string doc = world.docs.write("Broken.xmind", "not an archive, and long enough");
  start(doc);
  // No command has run yet, so take_startup_document itself must have dropped the lock that
  // start() stored.
  EXPECT_FALSE(**p->state.document_lock.lock());
  EXPECT_FALSE(**p->state.opened_path.lock());
  EXPECT_EQ(call("take_pending_project"), "ok:null");
  EXPECT_TRUE(can_take(doc));
}

TEST_F(Startup, DocumentThePageRefusesFreesItsLockWhenThePageShowsItself) {
  std::string doc = world.docs.write("Damaged.kmind", "[1,2");
  start(doc);
  // The broken JSON still reaches the page, since judging it is left to the page. Without an
  // activation, showing the window is what gives the lock up.
  ASSERT_TRUE(call("take_pending_project").starts_with("ok:{"));
  EXPECT_FALSE(can_take(doc));
  EXPECT_EQ(call("show_main_window"), "ok:null");
  EXPECT_TRUE(can_take(doc));
}

TEST_F(Startup, DocumentGivenUpWithNewProjectIsFreed) {
  std::string text = world.docs.write("Plan.kmind", "{}");
  start(text);
  ASSERT_TRUE(call("take_pending_project").starts_with("ok:{"));
  EXPECT_EQ(call("new_project"), "ok:null");
  EXPECT_EQ(call("show_main_window"), "ok:null");
  EXPECT_TRUE(can_take(text));
  EXPECT_FALSE(**p->state.document_lock.lock());
}

}  // namespace
}  // namespace korvel
