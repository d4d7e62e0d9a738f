#pragma once

#include <string>

namespace korvel::testing {

inline constexpr const char* kHoldLockFlag = "--kmind-hold-lock";
inline constexpr const char* kEchoFlag = "--kmind-echo";

// The second process, started as "<exe> --kmind-hold-lock <document> <ready event>
// <release event> window|none": takes the document's lock, marks it with a window of its
// own (or a made-up handle), signals the ready event and keeps the lock, serving its
// window's messages, until the release event is signalled. Its exit code tells whether
// the window ended up shown maximized (10) or not (0).
int hold_lock();

// Started as "<exe> --kmind-echo <file> <arguments...>": writes the arguments as the
// system split them, each followed by a line "--", then KMIND_CURRENT_EXE, into the file.
int echo_arguments();

}  // namespace korvel::testing
