#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel::platform {

// One conversion of an X selection as the asking side sees it, fed with the property each
// step left on the asking window; nothing here calls X. The owner answers in one property,
// or, above its request size, incrementally (ICCCM 2.7.2): the property first holds INCR,
// then one piece after each deletion, and an empty piece ends the answer. Only those two
// ends make a whole answer; a piece never stands for it.
struct SelectionProperty {
  enum class Kind { kMissing, kIncremental, kData };
  Kind kind = Kind::kMissing;
  int format = 8;          // bits per item of `bytes`
  std::string_view bytes;  // kData: the value as the server sends it
  std::size_t announced = 0;  // kIncremental: the owner's lower bound of the size
};

class SelectionTransfer {
 public:
  enum class State { kAsked, kPieces, kWhole, kRefused, kBroken, kTooLarge };

  // Answers longer than `limit` bytes are not taken.
  explicit SelectionTransfer(std::size_t limit) : limit_(limit) {}

  // The owner's SelectionNotify: with no property it refused; else the property as read.
  void refused();
  void notified(const SelectionProperty& answer);
  // Whether a new value of the property is the next piece, to be read and deleted.
  bool wants_piece() const { return state_ == State::kPieces; }
  void piece(const SelectionProperty& piece);
  // The owner went quiet for too long, or is gone: an answer not yet whole never will be.
  void abandoned();

  State state() const { return state_; }
  bool finished() const { return state_ != State::kAsked && state_ != State::kPieces; }
  int format() const { return format_; }
  // The whole answer (kWhole only).
  std::string take() { return std::move(bytes_); }

 private:
  bool append(const SelectionProperty& data);

  std::size_t limit_;
  State state_ = State::kAsked;
  int format_ = 0;
  std::string bytes_;
};

}  // namespace korvel::platform
