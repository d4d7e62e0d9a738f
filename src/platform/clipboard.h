#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/blob_store.h"
#include "host/result.h"

namespace korvel::platform {

// A topic copy's three flavours, kept where the page handed them over.
struct ClipboardFlavours {
  HeldText plain;
  HeldText html;
  HeldText structured;
};

// A read of the private flavour: its whole text, nullopt where the clipboard holds none (or
// none that could be valid), or an error where its owner lists it but it could not be read
// whole.
using StructuredRead = Result<std::optional<std::string>>;

// The system clipboard as a topic copy uses it: the window owns the clipboard and produces a
// flavour only when a paste asks for it, so a large copy costs nothing at copy time.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Status offer(ClipboardFlavours flavours) = 0;
  // The private flavour of whatever the clipboard holds now. `done` may run later, from the
  // main loop.
  virtual void read_structured(std::function<void(StructuredRead)> done) = 0;
};

}  // namespace korvel::platform
