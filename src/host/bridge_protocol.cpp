/*
 * Turns the text of one page call into a BridgeMessage, and an Answer into its reply text. Parsing
 * stops at the first problem with an Error, so the caller gets a whole message or a reason. Token
 * and name are only required to be strings; their values are not judged here.
 */
#include "host/bridge_protocol.h"

namespace korvel {

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  Json message;
  try {
    message = Json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // nlohmann refuses ill-formed UTF-8 and lone surrogates while parsing.
    return Error{std::string("the command message is not valid UTF-8 JSON: ") + e.what()};
  }
  if (!message.is_object()) return Error{"the command message is not an object"};
  auto text_member = [&](const char* key) -> std::optional<std::string> {
    auto it = message.find(key);
    if (it == message.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto token = text_member("t");
  auto kind = text_member("k");
  auto name = text_member("c");
  if (!token || !kind || !name) return Error{"the command message lacks its token, kind or name"};
  BridgeMessage out{*token, *kind, *name, std::nullopt};
  // A null "a" counts as absent, so `args` is either empty or holds a non-null value.
  if (auto it = message.find("a"); it != message.end() && !it->is_null()) out.args = std::move(*it);
  return out;
}

std::string encode_reply(const Answer& answer) { return (answer.ok ? "1" : "0") + answer.payload; }

}  // namespace korvel
