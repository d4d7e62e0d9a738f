#pragma once

#include <string>

namespace korvel::testing {

inline constexpr const char* kHoldLockFlag = "--kmind-hold-lock";

// The second process: takes the document's lock, marks it with a made-up window handle,
// signals the ready event and keeps the lock until the release event is signalled.
int hold_lock(const std::string& document, const std::string& ready_event, const std::string& release_event);

}  // namespace korvel::testing
