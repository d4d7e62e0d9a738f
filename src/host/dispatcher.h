#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/project_state.h"
#include "documents/records.h"
#include "host/blob_store.h"
#include "host/json.h"
#include "platform/services.h"
#include "platform/window.h"

namespace korvel {

// Values the dispatcher adds to a call; the page never sends them.
struct Injected {
  ProjectState& state;
  platform::Window& window;
  platform::Services& services;
  BlobStore* blobs = nullptr;  // out-of-band byte arrays, when the shell carries them
};

// The answer of one recognised call: JSON text on success, else the message string.
struct Answer {
  bool ok;
  std::string payload;
  static Answer success(std::string json) { return {true, std::move(json)}; }
  static Answer failure(std::string message) { return {false, std::move(message)}; }
};

// Takes page values by key with strict types; the first value that cannot be taken
// ends the call with a message naming the command and the key.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Json* args, BlobStore* blobs = nullptr)
      : command_(command), args_(args), blobs_(blobs) {}
  // A path, name or title: refused when it holds U+0000, which no file name can hold and
  // which would cut the text short where the system reads it.
  std::optional<std::string> string(const char* key);
  // Any text, U+0000 included (the document text).
  std::optional<std::string> any_text(const char* key);
  // The same, kept where the shell left it (a document's bytes are not copied again). A
  // held file is checked on a thread of its own meanwhile: `valid` waits for the check and
  // gives the message a text that is not UTF-8 gets; nothing may be replaced before it.
  struct Held {
    HeldText text;
    std::function<Status()> valid;
  };
  std::optional<Held> held_text(const char* key);
  std::optional<bool> boolean(const char* key);
  std::optional<std::vector<std::string>> strings(const char* key);
  // A JSON array of integers 0-255, or the shell's {"$bytes": base64} or {"$blob": id} form.
  std::optional<Bytes> bytes(const char* key);
  const std::optional<std::string>& error() const { return error_; }

 private:
  const Json* member(const char* key);
  void fail(const char* key, const char* expected);
  std::string refusal(const char* key, const char* expected) const;

  std::string_view command_;
  const Json* args_;
  BlobStore* blobs_;
  std::optional<std::string> error_;
};

std::vector<std::string_view> command_names();

// Nullopt when the name is not a command: the shell then answers "not found".
std::optional<Answer> dispatch_command(std::string_view name, const Json* args, Injected injected);

// The calls answered later, from the main loop (a clipboard read): false when the name is
// none of them; otherwise `done` gets the answer, perhaps before this returns.
bool dispatch_deferred_command(std::string_view name, const Json* args, Injected injected,
                               std::function<void(Answer)> done);

}  // namespace korvel
