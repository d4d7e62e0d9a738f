#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace korvel {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// A value behind a mutex that becomes poisoned when its holder leaves by an exception;
// later holders learn it and refuse to touch the value.
template <typename T>
class Guarded {
 public:
  class Access {
   public:
    Access(Guarded& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Access(Access&& other) noexcept = default;
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    ~Access() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Empty when the mutex is poisoned; the lock is then given up at once.
  std::optional<Access> lock() {
    Access access(*this);
    if (poisoned_) return std::nullopt;
    return std::optional<Access>(std::move(access));
  }

  bool poisoned() const { return poisoned_; }
  void poison_for_test() { poisoned_ = true; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace korvel
