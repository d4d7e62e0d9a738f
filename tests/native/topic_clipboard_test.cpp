/*
 * Runs the topic clipboard commands against a fake clipboard. An offer hands over three flavours,
 * plain, html and structured, each as a string or as a reference to text in the BlobStore; a read
 * answers through a callback and names the structured bytes by a blob id. The Fixture ties both
 * calls to one store and one clipboard, so what an offer leaves there a later read can find. The
 * tests also cover rejected offers, late answers and a missing clipboard.
 */
#include <gtest/gtest.h>

#include "host/dispatcher.h"
#include "memory_held_file.h"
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
  platform::FakeClipboard clipboard;
  // Built from the members above, so it has to be declared after them. The nullptr is the opener,
  // which these tests do without.
  platform::Services services{files, locks, windows, dialogs, nullptr, &clipboard};
  BlobStore blobs;

  Injected injected() { return Injected{state, window, services, &blobs}; }
  std::optional<Answer> offer(const Json& args) { return dispatch_command("offer_topic_clipboard", &args, injected()); }
  // Every answer the read gave, in order.
  std::vector<Answer> read() {
    // The callback shares ownership of the list because it may run after read() has returned. The
    // returned copy holds the answers given so far; later ones show up in `pending`, which the
    // next read() replaces.
    auto answers = std::make_shared<std::vector<Answer>>();
    bool known = dispatch_deferred_command("read_topic_clipboard", nullptr, injected(),
                                           [answers](Answer answer) { answers->push_back(std::move(answer)); });
    EXPECT_TRUE(known);
    pending = answers;
    return *answers;
  }
  std::shared_ptr<std::vector<Answer>> pending;
};

TEST(TopicClipboard, OfferedFlavoursAreHeldAsHandedOverAndThePrivateOneReadsBackOutOfBand) {
  Fixture f;
  // A long flavour arrives as the shell's out-of-band text; it is kept, not copied.
  std::string structured = "{\"version\":1,\"label\":\"中心\"}" + std::string(1 << 20, 'A');
  // With a mebibyte of A's behind its closing brace the structured text is not valid JSON, so it
  // has to pass through both commands as plain bytes.
  Json args = {{"plain", "中心\n\t1. 甲"},
               {"html", "<div>中心</div>"},
               {"structured", {{"$text", f.blobs.put_text(structured)}}}};
  auto answer = f.offer(args);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok) << answer->payload;
  ASSERT_TRUE(f.clipboard.held);
  EXPECT_EQ(f.clipboard.held->plain.view, "中心\n\t1. 甲");
  EXPECT_EQ(f.clipboard.held->html.view, "<div>中心</div>");
  EXPECT_EQ(f.clipboard.held->structured.view, structured);

  auto answers = f.read();
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].ok);
  Json record = Json::parse(answers[0].payload);
  // The record carries an id, not the text; the bytes are fetched from the same store the offer
  // used.
  auto bytes = f.blobs.take(record["structured"]["$blob"].get<std::string>());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), structured);
}

TEST(TopicClipboard, AnOfferThatCannotBeTakenLeavesTheClipboardAsItWas) {
  struct Case {
    const char* args;
    const char* error;
  };
  // A missing key, a value of the wrong type, and a reference to a text the store does not hold.
  // The last gets the same error as a number would. Each row has a fresh fixture, so an empty
  // `held` means that nothing was taken.
  for (const Case& c : std::vector<Case>{
           {R"({"plain":"a","html":"b"})", "command offer_topic_clipboard missing required key structured"},
           {R"({"plain":"a","html":7,"structured":"c"})", "invalid args `html` for command `offer_topic_clipboard`: expected a string"},
           {R"({"plain":"a","html":"b","structured":{"$text":"gone"}})", "invalid args `structured` for command `offer_topic_clipboard`: expected a string"},
       }) {
    Fixture f;
    auto answer = f.offer(Json::parse(c.args));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_NE(answer->payload.find(c.error), std::string::npos) << answer->payload;
    EXPECT_FALSE(f.clipboard.held) << c.args;
  }
  Fixture f;
  // The arguments are good this time, so the error can only come from the clipboard's refusal.
  f.clipboard.refuse = true;
  auto answer = f.offer(Json{{"plain", "a"}, {"html", "b"}, {"structured", "c"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload, "the clipboard could not be taken");
  EXPECT_FALSE(answer->ok);
}


// Flavours kept in their files are checked before the clipboard is taken: only UTF-8 goes
// to other programs.
TEST(TopicClipboard, FlavoursKeptInFilesAreOfferedOnlyWhenTheyAreUtf8) {
  for (bool valid : {true, false}) {
    Fixture f;
    // The byte 0xFF never occurs in UTF-8. The other two flavours stay valid, so the error must
    // name html, and one bad flavour must stop the whole offer.
    std::string html = "<div>中心</div>" + std::string(valid ? "" : "\xff");
    auto held = [&](std::string text) {
      return Json{{"$text", f.blobs.put_held(HeldText{nullptr, {}, std::make_shared<testing::MemoryHeldFile>(std::move(text))})}};
    };
    auto answer = f.offer(Json{{"plain", held("中心")}, {"html", held(html)}, {"structured", held("{}")}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, valid) << answer->payload;
    EXPECT_EQ(bool(f.clipboard.held), valid);
    if (valid) {
      // An accepted flavour is still backed by its file, and the size is counted in bytes: 17
      // here, as each of the two characters takes three.
      EXPECT_EQ(f.clipboard.held->html.file->size(), html.size());
    } else {
      EXPECT_NE(answer->payload.find("invalid args `html`"), std::string::npos) << answer->payload;
    }
  }
}

TEST(TopicClipboard, AReadIsAnsweredOnceWhenTheClipboardAnswers) {
  Fixture f;
  // Nothing of ours on the clipboard.
  auto answers = f.read();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].payload, R"({"structured":null})");

  ASSERT_TRUE(f.offer(Json{{"plain", "a"}, {"html", "b"}, {"structured", "{\"x\":\"\\\"\"}"}})->ok);
  f.clipboard.hold_reads = true;
  // While the fake holds its reads back, the command is accepted but has no answer yet;
  // answer_reads() then delivers it into `pending`.
  EXPECT_TRUE(f.read().empty());
  f.clipboard.answer_reads();
  ASSERT_EQ(f.pending->size(), 1u);
  Json record = Json::parse((*f.pending)[0].payload);
  auto bytes = f.blobs.take(record["structured"]["$blob"].get<std::string>());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "{\"x\":\"\\\"\"}");
  // Asking the fake to answer again must not run the same callback a second time.
  f.clipboard.answer_reads();
  EXPECT_EQ(f.pending->size(), 1u);

  // Topics listed by the owner that could not be read whole are told apart from none.
  f.clipboard.hold_reads = false;
  // The read still succeeds, with null topics; the extra key is what sets this apart from the
  // first answer above.
  f.clipboard.incomplete = true;
  answers = f.read();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].payload, R"({"structured":null,"incomplete":true})");
}

TEST(TopicClipboard, WithoutAClipboardBothCallsSaySoAndOtherNamesAreNotDeferred) {
  Fixture f;
  f.services.clipboard = nullptr;
  auto answer = f.offer(Json{{"plain", "a"}, {"html", "b"}, {"structured", "c"}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  // The deferred command is still known without a clipboard, so it must answer once with an error
  // and not leave its caller waiting.
  auto answers = f.read();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  // A name that is not deferred returns false and must leave the callback alone; FAIL() catches a
  // call.
  EXPECT_FALSE(dispatch_deferred_command("offer_topic_clipboard", nullptr, f.injected(), [](Answer) { FAIL(); }));
  EXPECT_FALSE(dispatch_deferred_command("app_version", nullptr, f.injected(), [](Answer) { FAIL(); }));
}

}  // namespace
}  // namespace korvel
