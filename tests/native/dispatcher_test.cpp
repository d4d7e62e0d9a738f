/*
 * Drives the command dispatcher, the argument reader and the bridge text format against fake
 * platform services, with no real window or disk. Dispatcher tests go through Fixture::call, which
 * parses JSON text and hands dispatch_command the state, window and services of that one fixture.
 * Because the state outlives a call, the window tests depend on the order of their calls. An empty
 * result means the name was not recognised, while a recognised command that fails still gives an
 * Answer with ok false.
 */
#include <gtest/gtest.h>

#include "host/bridge_protocol.h"
#include "host/dispatcher.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_window.h"

namespace korvel {
namespace {

struct Fixture {
  ProjectState state;
  platform::FakeWindow window;
  platform::FakeFileSystem files;
  platform::FakeLockSystem locks{std::make_shared<platform::FakeLockTable>(), "/nonexistent", 1};
  platform::FakeWindowRaiser windows;
  platform::FakeFileDialogs dialogs;
  // Built from the four fakes above, so it must stay declared after them: members are initialised
  // in declaration order.
  platform::Services services{files, locks, windows, dialogs};
  std::optional<Answer> call(std::string_view name, const char* args_json = nullptr) {
    std::optional<Json> args;
    // Without JSON text the command gets a null pointer, which is a different case from an empty
    // object "{}".
    if (args_json) args = Json::parse(args_json);
    return dispatch_command(name, args ? &*args : nullptr, Injected{state, window, services});
  }
};

TEST(Dispatcher, AppVersionWithOrWithoutArguments) {
  Fixture f;
  for (const char* args : {static_cast<const char*>(nullptr), "{}", "{\"x\":1}"}) {
    auto answer = f.call("app_version", args);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->payload, "\"1.0.56\"");
  }
}

TEST(Dispatcher, NamesAreExact) {
  Fixture f;
  for (const char* name : {"App_version", "app_version ", " app_version", "", "appVersion"}) {
    EXPECT_FALSE(f.call(name)) << name;
  }
}

TEST(Dispatcher, EveryTableNameAnswersOnce) {
  for (auto name : command_names()) {
    // A fresh fixture for each name keeps state left by one command, such as window_shown, from
    // changing the next.
    Fixture f;
    EXPECT_TRUE(f.call(name)) << name;
  }
}

TEST(ArgReader, StrictTypes) {
  struct Case {
    const char* args;
    bool ok;
  };
  // Nothing is coerced: "true" is not a boolean and 1.0 is not a byte, though its value would fit.
  // Bytes may come as an array of integers from 0 to 255 or as base64 under "$bytes". "AP8H"
  // decodes to 0, 255, 7, the same bytes as the first row, while "AP8" is refused for its
  // incomplete group of four characters.
  const Case cases[] = {
      {R"({"s":"a","b":true,"p":["x","y"],"y":[0,255,7]})", true},
      {R"({"s":1,"b":true,"p":[],"y":[]})", false},
      {R"({"s":"a","b":"true","p":[],"y":[]})", false},
      {R"({"s":"a","b":true,"p":"x","y":[]})", false},
      {R"({"s":"a","b":true,"p":["x",1],"y":[]})", false},
      {R"({"s":"a","b":true,"p":[],"y":[256]})", false},
      {R"({"s":"a","b":true,"p":[],"y":[-1]})", false},
      {R"({"s":"a","b":true,"p":[],"y":[1.5]})", false},
      {R"({"s":"a","b":true,"p":[],"y":[1.0]})", false},
      {R"({"s":null,"b":true,"p":[],"y":[]})", false},
      {R"({"b":true,"p":[],"y":[]})", false},
      {R"({"s":"a","b":true,"p":[],"y":{"$bytes":"AP8H"}})", true},
      {R"({"s":"a","b":true,"p":[],"y":{"$bytes":"AP8"}})", false},
  };
  for (const auto& c : cases) {
    Json args = Json::parse(c.args);
    ArgReader reader("cmd", &args);
    auto s = reader.string("s");
    (void)reader.boolean("b");
    auto p = reader.strings("p");
    auto y = reader.bytes("y");
    // The error is read once, after all the keys, since a failed read is remembered by the reader.
    EXPECT_EQ(!reader.error().has_value(), c.ok) << c.args;
    if (c.ok) {
      EXPECT_EQ(*y, (Bytes{0, 255, 7})) << c.args;
    }
  }
}

TEST(ArgReader, MessageNamesCommandAndKeyAndStopsAtFirstFailure) {
  Json args = Json::parse(R"({"content":"x","suggestedName":"a","saveAs":true})");
  ArgReader reader("save_project", &args);
  (void)reader.string("content");
  (void)reader.string("suggestedName");
  (void)reader.boolean("saveAs");
  (void)reader.boolean("renameCurrent");
  (void)reader.boolean("saveAs");  // later keys are not examined
  ASSERT_TRUE(reader.error());
  // renameCurrent is the missing key, so it must still be the one reported after the further read
  // of saveAs.
  EXPECT_NE(reader.error()->find("renameCurrent"), std::string::npos);
  EXPECT_NE(reader.error()->find("save_project"), std::string::npos);
  ArgReader none("open_project_path", nullptr);
  EXPECT_FALSE(none.string("path"));
  EXPECT_NE(none.error()->find("path"), std::string::npos);
}

TEST(ShowMainWindow, RevealsOnceAndRetriesAfterFailure) {
  Fixture f;
  f.window.handle_available = false;
  auto first = f.call("show_main_window");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->ok);
  EXPECT_FALSE(f.state.window_shown);
  f.window.handle_available = true;
  // Drops the calls of the failed attempt, so the list below holds the retry alone.
  f.window.calls.clear();
  auto second = f.call("show_main_window");
  EXPECT_TRUE(second->ok);
  EXPECT_EQ(second->payload, "null");
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{"handle", "maximize", "show", "focus", "uncloak"}));
  f.window.calls.clear();
  EXPECT_TRUE(f.call("show_main_window")->ok);
  // window_shown is now set, so a repeat succeeds without touching the window.
  EXPECT_TRUE(f.window.calls.empty());
}

TEST(ShowMainWindow, FailedStepStopsAndAllowsRetry) {
  Fixture f;
  f.window.fail_step = "show";
  auto answer = f.call("show_main_window");
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->payload, "show failed");
  // The failing step is itself recorded, but focus and uncloak are never reached.
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{"handle", "maximize", "show"}));
  EXPECT_FALSE(f.state.window_shown);
}

TEST(BridgeProtocol, ParsesAndRefusesBadText) {
  auto ok = parse_bridge_message(R"({"t":"abc","k":"command","c":"app_version","a":null})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->name, "app_version");
  EXPECT_FALSE(ok->args);
  // The byte 0xff cannot occur in UTF-8, and the next case holds a lone high surrogate. Both are
  // refused at parsing.
  EXPECT_FALSE(parse_bridge_message("{\"t\":\"a\",\"k\":\"command\",\"c\":\"\xff\"}"));
  EXPECT_FALSE(parse_bridge_message(R"({"t":"a","k":"command","c":"x","a":{"s":"\ud800"}})"));
  EXPECT_FALSE(parse_bridge_message(R"([1,2])"));
  EXPECT_FALSE(parse_bridge_message(R"({"k":"command","c":"x"})"));
  // The first character carries the outcome, 1 for success and 0 for failure, and the payload
  // follows unchanged.
  EXPECT_EQ(encode_reply(Answer::success("null")), "1null");
  EXPECT_EQ(encode_reply(Answer::failure("保存失败")), "0保存失败");
}

}  // namespace
}  // namespace korvel
