#pragma once

namespace korvel::platform {

// An OS object that holds a document's lock for as long as it lives.
class LockHandle {
 public:
  virtual ~LockHandle() = default;
  LockHandle() = default;
  LockHandle(const LockHandle&) = delete;
  LockHandle& operator=(const LockHandle&) = delete;
};

}  // namespace korvel::platform
