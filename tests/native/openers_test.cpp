/*
 * Runs the open_path and open_external_url commands end to end through dispatch_command. Each test
 * takes a Process from a fresh World, sends commands with call() and compares the answer, and
 * mostly also what reached the system, which p->opener records in opened. open_path depends on
 * earlier state: it accepts only the path of the latest save_export, so its tests call export_to
 * first. open_external_url needs no earlier command, only a link that parses and has a web scheme.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/openers.h"
#include "host/dispatcher.h"
#include "services_fixture.h"

namespace korvel {
namespace {

using testing::Process;
using testing::World;

// Folds the outcome and the payload into one string, so a single comparison checks both. "unknown"
// means that dispatch_command gave no answer for the name.
std::string call(Process& p, std::string_view name, const Json& args) {
  auto answer = dispatch_command(name, &args, Injected{p.state, p.window, p.services});
  if (!answer) return "unknown";
  return (answer->ok ? "ok:" : "error:") + answer->payload;
}

// One text covers a wrong path, a vanished file and a failing stat alike, so the answer does not
// tell which check refused.
const std::string kRefused = std::string("error:") + kOnlyLastExport;

// Exports a few bytes through the save dialog to `path` and answers the returned path.
std::string export_to(Process& p, const std::string& path) {
  // The dialog's answer must be queued before the command runs, since save_export asks for it
  // while running.
  p.dialogs.answers.push_back(path);
  Json args = {{"suggestedName", "map.png"}, {"bytes", Json::array({137, 80, 78, 71})}};
  auto answer = dispatch_command("save_export", &args, Injected{p.state, p.window, p.services});
  EXPECT_TRUE(answer && answer->ok) << (answer ? answer->payload : "unknown");
  return Json::parse(answer->payload)["path"].get<std::string>();
}

TEST(OpenPath, NothingExportedYet) {
  World world;
  auto p = world.process(1);
  EXPECT_EQ(call(*p, "open_path", {{"path", world.docs / "map.png"}}), kRefused);
  EXPECT_EQ(call(*p, "open_path", {{"path", ""}}), kRefused);
  // A value of the wrong type fails as an argument error, unlike the empty string above, which is
  // an ordinary refusal. rfind(prefix, 0) == 0 tests only the start, leaving the rest of the
  // message free.
  EXPECT_EQ(call(*p, "open_path", {{"path", 7}}).rfind("error:invalid args `path` for command `open_path`", 0), 0u);
  EXPECT_TRUE(p->opener.opened.empty());
}

TEST(OpenPath, OnlyTheLastExportAsWritten) {
  World world;
  auto p = world.process(1);
  std::string first = export_to(*p, world.docs / "first.png");
  std::filesystem::create_directory(world.docs / "Sub");
  std::string path = export_to(*p, world.docs / "Sub/Map.png");
  ASSERT_EQ(path, world.docs / "Sub/Map.png");

  struct Case {
    std::string sent;
    bool opens;
  };
  // Repeated slashes and "." parts do not change which path is meant. ".." is not resolved:
  // Sub/../Sub/Map.png leads to the same file and is still refused.
  const Case cases[] = {
      {path, true},
      {world.docs.path() + "//Sub///Map.png", true},
      {world.docs.path() + "/./Sub/./Map.png", true},
      {first, false},                                   // replaced by the later export
      {world.docs / "sub/Map.png", false},              // names differ in case here
      {world.docs / "Sub/map.png", false},
      {world.docs.path() + "/Sub\\Map.png", false},     // a backslash is part of a name
      {world.docs / "Sub/../Sub/Map.png", false},
      {world.docs / "Sub/Map.png.bak", false},
  };
  for (const auto& c : cases) {
    // opened grows with each call, so it is emptied to make the comparison below exact for this
    // case.
    p->opener.opened.clear();
    EXPECT_EQ(call(*p, "open_path", {{"path", c.sent}}), c.opens ? "ok:null" : kRefused) << c.sent;
    // The opener gets the path as sent, not a tidied or stored form: the second case hands over
    // its double slashes unchanged.
    EXPECT_EQ(p->opener.opened, c.opens ? std::vector<std::string>{"file " + c.sent} : std::vector<std::string>{})
        << c.sent;
  }
  // Opening changes nothing: the same export opens again.
  EXPECT_EQ(call(*p, "open_path", {{"path", path}}), "ok:null");
}

// In both steps the path still equals the last export, so the refusal comes from what lies on the
// disk at the time of opening.
TEST(OpenPath, ExportGoneOrReplacedByAFolder) {
  World world;
  auto p = world.process(1);
  std::string path = export_to(*p, world.docs / "map.png");
  std::filesystem::remove(path);
  EXPECT_EQ(call(*p, "open_path", {{"path", path}}), kRefused);
  std::filesystem::create_directory(path);
  EXPECT_EQ(call(*p, "open_path", {{"path", path}}), kRefused);
  EXPECT_TRUE(p->opener.opened.empty());
}

// The failures pile up and none is cleared, so each new answer shows which check comes first: a
// failing stat hides the failing opener, and the poisoned lock hides both.
TEST(OpenPath, SystemFailuresAndPoisonedState) {
  World world;
  auto p = world.process(1);
  std::string path = export_to(*p, world.docs / "map.unknown-kind");
  p->opener.fail = true;
  EXPECT_EQ(call(*p, "open_path", {{"path", path}}), "error:" + std::string(kNoAssociatedProgram) + path);
  p->files.fail.insert("stat");
  EXPECT_EQ(call(*p, "open_path", {{"path", path}}), kRefused);
  p->state.exported_path.poison_for_test();
  EXPECT_EQ(call(*p, "open_path", {{"path", path}}), "error:poisoned lock: another task failed inside");
}

TEST(OpenExternalUrl, OnlyParsedWebLinksReachTheSystem) {
  World world;
  auto p = world.process(1);
  const std::string invalid = std::string("error:") + kInvalidUrl;
  const std::string only_web = std::string("error:") + kOnlyWebLinks;
  struct Case {
    std::string url;
    std::string answer;
    std::string opened;  // the address handed to the system, if any
  };
  const Case cases[] = {
      {"", invalid, ""},
      {"   ", invalid, ""},
      {"example.com", invalid, ""},
      {"//example.com/a", invalid, ""},
      {"http://", invalid, ""},
      {"http://exa mple.com/", invalid, ""},
      {"https://[::1/", invalid, ""},
      {"file://exa mple/x", invalid, ""},
      {"ftp://files.example.com/x", only_web, ""},
      {"mailto:someone@example.com", only_web, ""},
      {"file:///etc/passwd", only_web, ""},
      {"data:text/html,<b>x</b>", only_web, ""},
      {"javascript:alert(1)", only_web, ""},
      {"HTTP://EXAMPLE.COM", "ok:null", "http://example.com/"},
      {"  https://Example.com/a b?c d#e f \n", "ok:null", "https://example.com/a%20b?c%20d#e%20f"},
      {"https://münchen.de:443/", "ok:null", "https://xn--mnchen-3ya.de/"},
      {"http://0x7f.1:8080\\x\\..\\y", "ok:null", "http://127.0.0.1:8080/y"},
      {std::string("https://example.com/a\0b", 23), "ok:null", "https://example.com/a%00b"},
      {std::string("https://exa\0mple.com/", 21), invalid, ""},
  };
  for (const auto& c : cases) {
    p->opener.opened.clear();
    EXPECT_EQ(call(*p, "open_external_url", {{"url", c.url}}), c.answer) << c.url;
    // An empty opened column demands that nothing was handed over, not that an empty address was.
    EXPECT_EQ(p->opener.opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{"uri " + c.opened})
        << c.url;
  }
  EXPECT_EQ(call(*p, "open_external_url", {{"url", nullptr}}).rfind("error:invalid args `url`", 0), 0u);

  // The failure message names the parsed address, with lower-case host and added slash, rather
  // than the text that was sent.
  p->opener.fail = true;
  EXPECT_EQ(call(*p, "open_external_url", {{"url", "HTTPS://Example.com"}}),
            "error:" + std::string(kNoAssociatedProgram) + "https://example.com/");
}

}  // namespace
}  // namespace korvel
