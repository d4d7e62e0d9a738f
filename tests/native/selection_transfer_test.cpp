/*
 * Plays scripted property values into a SelectionTransfer and checks the state it ends in. A
 * transfer starts in kAsked; notified() either completes it with one whole property or moves it to
 * kPieces, where piece() adds data until an empty piece completes it. A table of event sequences
 * covers the endings, and two further tests cover a value that comes too early and an answer over
 * the byte limit. take() comes last, once the answer is complete.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/selection_transfer.h"

namespace korvel::platform {
namespace {

using Kind = SelectionProperty::Kind;
using State = SelectionTransfer::State;

SelectionProperty holding(std::string_view bytes, int format = 8) { return {Kind::kData, format, bytes, 0}; }
SelectionProperty incremental(std::size_t announced) { return {Kind::kIncremental, 32, {}, announced}; }
// A default-made property plays one that is not there. It must break a transfer, while holding("")
// is there but empty and completes one.
const SelectionProperty kMissing{};

// One step of a transfer as the reader meets it.
struct Step {
  enum Event { kNotified, kRefused, kNewValue, kAbandoned } event;
  SelectionProperty property{};
};

TEST(SelectionTransfer, OnlyAnAnswerInOnePropertyOrOneEndedByItsEmptyPieceIsWhole) {
  // "图" is three bytes: the pieces below split it, as an owner's fixed-size pieces do.
  const std::string whole = "{\"label\":\"图\"}";
  // The character fills bytes 10 to 12, so the cut at 11 leaves one of its bytes in head and two
  // in tail. Neither piece is valid UTF-8 alone; only the joined 15 bytes are.
  const std::string head = whole.substr(0, 11);
  const std::string tail = whole.substr(11);
  struct Case {
    const char* name;
    std::vector<Step> steps;
    State state;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"one property", {{Step::kNotified, holding(whole)}}, State::kWhole, whole},
      {"an empty property", {{Step::kNotified, holding("")}}, State::kWhole, ""},
      {"pieces, then the empty one",
       {{Step::kNotified, incremental(whole.size())}, {Step::kNewValue, holding(head)}, {Step::kNewValue, holding(tail)},
        {Step::kNewValue, holding("")}},
       State::kWhole, whole},
      {"pieces without their end", {{Step::kNotified, incremental(64)}, {Step::kNewValue, holding(head)}}, State::kPieces, ""},
      {"an owner that goes quiet after a piece",
       {{Step::kNotified, incremental(64)}, {Step::kNewValue, holding(head)}, {Step::kAbandoned}},
       State::kBroken, ""},
      {"a piece whose property is gone",
       {{Step::kNotified, incremental(64)}, {Step::kNewValue, holding(head)}, {Step::kNewValue, kMissing}},
       State::kBroken, ""},
      {"a piece of another format",
       {{Step::kNotified, incremental(64)}, {Step::kNewValue, holding(head)}, {Step::kNewValue, holding(tail, 32)}},
       State::kBroken, ""},
      {"a second announcement", {{Step::kNotified, incremental(64)}, {Step::kNewValue, incremental(64)}}, State::kBroken, ""},
      {"refused", {{Step::kRefused}}, State::kRefused, ""},
      {"told of a property that is not there", {{Step::kNotified, kMissing}}, State::kBroken, ""},
      {"quiet before any answer", {{Step::kAbandoned}}, State::kBroken, ""},
      // What comes after the end changes nothing.
      {"a whole answer, then more",
       {{Step::kNotified, holding(whole)}, {Step::kNewValue, holding(head)}, {Step::kNotified, holding(tail)}, {Step::kAbandoned}},
       State::kWhole, whole},
      {"refused, then told", {{Step::kRefused}, {Step::kNotified, holding(whole)}}, State::kRefused, ""},
  };
  for (const Case& c : cases) {
    // The limit is far above the 15 bytes of the longest answer here, so size decides none of
    // these rows.
    SelectionTransfer transfer(1024);
    for (const Step& step : c.steps) {
      switch (step.event) {
        case Step::kNotified:
          transfer.notified(step.property);
          break;
        case Step::kRefused:
          transfer.refused();
          break;
        case Step::kNewValue:
          // The reader reads a new value only when the transfer wants a piece.
          if (transfer.wants_piece()) transfer.piece(step.property);
          break;
        case Step::kAbandoned:
          transfer.abandoned();
          break;
      }
    }
    EXPECT_EQ(transfer.state(), c.state) << c.name;
    // Refused and broken transfers count as finished too; only kAsked and kPieces still wait for
    // something.
    EXPECT_EQ(transfer.finished(), c.state != State::kPieces && c.state != State::kAsked) << c.name;
    if (c.state == State::kWhole) {
      EXPECT_EQ(transfer.take(), c.bytes) << c.name;
    }
  }
}

TEST(SelectionTransfer, ANewValueBeforeTheOwnersAnswerIsNotAPiece) {
  // The owner's announcement makes a new value before its SelectionNotify comes.
  SelectionTransfer transfer(1024);
  EXPECT_FALSE(transfer.wants_piece());
  // Called without asking wants_piece() first: the transfer itself must ignore the value, and
  // "stray" must not turn up in the text taken below.
  transfer.piece(holding("stray"));
  EXPECT_EQ(transfer.state(), State::kAsked);
  transfer.notified(incremental(10));
  EXPECT_TRUE(transfer.wants_piece());
  transfer.piece(holding("abc"));
  // Three bytes came after an announcement of 10, yet the answer is whole: the empty piece marks
  // the end, not the count.
  transfer.piece(holding(""));
  EXPECT_FALSE(transfer.wants_piece());
  EXPECT_EQ(transfer.take(), "abc");
}

TEST(SelectionTransfer, AnAnswerLongerThanTheLimitIsNotTaken) {
  for (bool incremental_answer : {false, true}) {
    SelectionTransfer transfer(6);
    if (incremental_answer) {
      transfer.notified(incremental(1u << 30));  // an announcement is only a lower bound
      transfer.piece(holding("abcd"));
      // 4 + 2 bytes reach the limit of 6 and are still accepted; the single byte after them makes
      // 7.
      transfer.piece(holding("ef"));
      EXPECT_EQ(transfer.state(), State::kPieces) << "exactly at the limit";
      transfer.piece(holding("g"));
    } else {
      transfer.notified(holding("abcdefg"));
    }
    EXPECT_EQ(transfer.state(), State::kTooLarge) << incremental_answer;
    // In kPieces an empty piece would complete the answer. Past the limit it must not pass off a
    // cut answer as whole.
    transfer.piece(holding(""));
    EXPECT_EQ(transfer.state(), State::kTooLarge) << incremental_answer;
  }
}

}  // namespace
}  // namespace korvel::platform
