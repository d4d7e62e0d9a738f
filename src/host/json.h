#pragma once

#include <nlohmann/json.hpp>

namespace korvel {
// Field order matters on the wire, so every object keeps its insertion order.
using Json = nlohmann::ordered_json;
}  // namespace korvel
