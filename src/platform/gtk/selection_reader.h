#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace korvel::platform::gtk {

// What reading one target of the CLIPBOARD selection found.
struct SelectionAnswer {
  enum class Kind {
    kNotOffered,  // no owner, or the owner's targets do not list it
    kWhole,       // `bytes` is the owner's whole answer
    kRefused,     // listed, but the owner answered with no property
    kBroken,      // listed, but the answer stopped before its end or was malformed
    kTooLarge,    // listed, and longer than the limit
  };
  Kind kind = Kind::kNotOffered;
  std::string bytes;
};

struct SelectionReadLimits {
  std::size_t bytes;
  // The longest wait for the owner's next step before the answer counts as broken.
  std::chrono::milliseconds quiet;
};

// Reads `target` of CLIPBOARD, asking for it only when the owner lists it among its
// targets, over an X connection and a window of its own, so that no other request of this
// process (GTK's, the web view's) shares the window or the property it is answered in.
// `done` runs once, from the main loop.
void read_offered_target(const std::string& target, SelectionReadLimits limits,
                         std::function<void(SelectionAnswer)> done);

}  // namespace korvel::platform::gtk
