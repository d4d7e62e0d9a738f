#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/dispatcher.h"
#include "host/json.h"
#include "host/result.h"

namespace korvel {

// One call from the page's shell interface: {"t": token, "k": "command"|"window",
// "c": name, "a": arguments (optional)}.
struct BridgeMessage {
  std::string token;
  std::string kind;
  std::string name;
  std::optional<Json> args;
};

Result<BridgeMessage> parse_bridge_message(std::string_view text);

// The reply text the shell interface reads: "1" + JSON on success, "0" + message on failure.
std::string encode_reply(const Answer& answer);

}  // namespace korvel
