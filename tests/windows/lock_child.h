#pragma once

#include <string>

namespace korvel::testing {

inline constexpr const char* kHoldLockFlag = "--kmind-hold-lock";
inline constexpr const char* kEchoFlag = "--kmind-echo";

// The second process: takes the document's lock, marks it with a made-up window handle,
// signals the ready event and keeps the lock until the release event is signalled.
int hold_lock(const std::string& document, const std::string& ready_event, const std::string& release_event);

// Started as "<exe> --kmind-echo <file> <arguments...>": writes the arguments as the
// system split them, each followed by a line "--", then KMIND_CURRENT_EXE, into the file.
int echo_arguments();

}  // namespace korvel::testing
