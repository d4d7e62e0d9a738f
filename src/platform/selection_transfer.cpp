/*
 * Collects one selection answer as a state machine that starts at kAsked. The first notification
 * ends it or opens the kPieces state, in which pieces are appended until an empty one completes
 * the answer. Calls that do not fit the current state are ignored, so a late event cannot disturb
 * a finished transfer.
 */
#include "platform/selection_transfer.h"

#include <algorithm>

namespace korvel::platform {

void SelectionTransfer::refused() {
  if (state_ == State::kAsked) state_ = State::kRefused;
}

void SelectionTransfer::notified(const SelectionProperty& answer) {
  if (state_ != State::kAsked) return;
  switch (answer.kind) {
    case SelectionProperty::Kind::kMissing:
      state_ = State::kBroken;
      return;
    case SelectionProperty::Kind::kIncremental:
      state_ = State::kPieces;
      bytes_.reserve(std::min(answer.announced, limit_));
      return;
    case SelectionProperty::Kind::kData:
      if (append(answer)) state_ = State::kWhole;
      return;
  }
}

void SelectionTransfer::piece(const SelectionProperty& piece) {
  if (state_ != State::kPieces) return;
  if (piece.kind != SelectionProperty::Kind::kData) {
    state_ = State::kBroken;
    return;
  }
  if (piece.bytes.empty()) {
    state_ = State::kWhole;
    return;
  }
  append(piece);
}

void SelectionTransfer::abandoned() {
  if (!finished()) state_ = State::kBroken;
}

bool SelectionTransfer::append(const SelectionProperty& data) {
  // Every piece of one answer has the format of the first.
  if (format_ != 0 && data.format != format_) {
    state_ = State::kBroken;
    return false;
  }
  format_ = data.format;
  // With a limit of 10 and 8 bytes held, 2 more fit and 3 give kTooLarge. The min keeps the
  // unsigned subtraction from wrapping.
  if (data.bytes.size() > limit_ - std::min(limit_, bytes_.size())) {
    state_ = State::kTooLarge;
    bytes_.clear();
    bytes_.shrink_to_fit();
    return false;
  }
  bytes_.append(data.bytes);
  return true;
}

}  // namespace korvel::platform
