/*
 * Carries either a value or an error message out of a function as its return value; Status is the
 * form for calls with nothing to return.
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace korvel {

struct Error {
  std::string message;
};

// A value or the message that tells the user why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::move(value)) {}
  Result(Error error) : data_(std::move(error)) {}
  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Test ok() first: std::get throws std::bad_variant_access when the other alternative is held,
  // and the same goes for error().
  T& value() { return std::get<0>(data_); }
  const T& value() const { return std::get<0>(data_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const std::string& error() const { return std::get<1>(data_).message; }

 private:
  std::variant<T, Error> data_;
};

struct Done {};
using Status = Result<Done>;
inline Status ok_status() { return Done{}; }

}  // namespace korvel
