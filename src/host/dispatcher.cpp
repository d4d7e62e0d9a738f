/*
 * Runs page calls by name. dispatch_command finds the command in a fixed table, wraps the JSON
 * arguments in an ArgReader and runs the handler, which takes its values first and then calls the
 * document, export, desktop or clipboard code. The reader keeps its first error, so a handler can
 * take several values and check once. The outcome becomes an Answer, either JSON text or a
 * message. A clipboard read goes through dispatch_deferred_command instead and answers by
 * callback. Long texts and bytes can travel through the BlobStore, outside the JSON.
 */
#include "host/dispatcher.h"

#include <exception>
#include <functional>
#include <future>
#include <system_error>
#include <type_traits>

#include "desktop/openers.h"
#include "documents/commands.h"
#include "export/save_export.h"
#include "documents/utf8.h"
#include "host/context.h"
#include "host/reveal.h"

namespace korvel {
namespace {

using Handler = std::function<Answer(ArgReader&, Injected&)>;

struct Command {
  std::string_view name;
  Handler run;
};

Answer null_or_error(const Status& status) {
  return status.ok() ? Answer::success("null") : Answer::failure(status.error());
}

// Needs a reader that already holds an error: the optional is dereferenced without a test, so
// handlers call this only after checking error().
Answer rejected(const ArgReader& reader) { return Answer::failure(*reader.error()); }

// Taken by value: an opened document's text moves into the store, not copied.
template <typename T>
Answer record_or_error(Result<T> result, BlobStore* blobs = nullptr) {
  if (!result.ok()) return Answer::failure(result.error());
  // Decided at compile time, because the two to_json calls take different arguments: a SaveResult
  // is written without the store, while the other records are moved in along with it.
  if constexpr (std::is_same_v<T, SaveResult>)
    return Answer::success(to_json(result.value()));
  else
    return Answer::success(to_json(std::move(result.value()), blobs));
}

// Has three outcomes: an error becomes a failure, an empty optional a successful "null", and a
// document its JSON record.
Answer pending_or_error(Result<std::optional<OpenedDocument>> result, BlobStore* blobs) {
  if (!result.ok()) return Answer::failure(result.error());
  return Answer::success(result.value() ? to_json(std::move(*result.value()), blobs) : "null");
}

constexpr const char* kNoClipboard = "the window cannot own the clipboard here";

// {"structured": text or null}; a long text goes out of band when the shell carries it so.
// A private flavour the owner lists but that could not be read whole is {"structured": null,
// "incomplete": true}, so that the page says so instead of pasting the text.
std::string structured_record(const platform::StructuredRead& read, BlobStore* blobs) {
  // `read` and `*read` are separate questions: a failed read gives the incomplete record, a
  // successful read without a text gives the plain null below.
  if (!read) return "{\"structured\":null,\"incomplete\":true}";
  const std::optional<std::string>& text = read.value();
  if (!text) return "{\"structured\":null}";
  // The choice rests on the store alone, not on the length of the text. With a store the reply
  // carries just the id from put_text.
  if (blobs) return "{\"structured\":{\"$blob\":" + json_string(blobs->put_text(*text)) + "}}";
  return "{\"structured\":" + json_string(*text) + "}";
}

// Built on the first call and shared from then on; C++ initialises a function-local static once,
// even when threads meet here.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      {"show_main_window",
       [](ArgReader&, Injected& in) {
         // The page shows itself once the start-up document is applied or has failed.
         settle_startup_lock(in.state);
         return null_or_error(show_main_window(in.window, in.state));
       }},
      {"app_version", [](ArgReader&, Injected&) { return Answer::success(json_string(kAppVersion)); }},
      {"new_project", [](ArgReader&, Injected& in) { return null_or_error(new_project(in.state)); }},
      {"open_project",
       [](ArgReader&, Injected& in) { return record_or_error(open_project(in.state, in.services, in.window), in.blobs); }},
      {"save_project",
       [](ArgReader& args, Injected& in) {
         SaveRequest request;
         auto content = args.held_text("content");
         auto suggested = args.string("suggestedName");
         auto save_as = args.boolean("saveAs");
         auto rename = args.boolean("renameCurrent");
         if (args.error()) {
           // The content is the first value taken: its refusal comes first.
           if (content) {
             // Example: a content file that is not UTF-8, sent together with a missing `saveAs`,
             // is answered with the message about `content`. valid() waits for the file's check to
             // end.
             if (Status valid = content->valid(); !valid) return Answer::failure(valid.error());
           }
           return rejected(args);
         }
         // For a plain text the view points into the string that the owner holds, so the owner
         // must travel with it. The check is handed on uncalled, as a held file may still be under
         // examination.
         request.content = content->text.view;
         request.content_owner = std::move(content->text.owner);
         request.content_file = std::move(content->text.file);
         request.content_valid = std::move(content->valid);
         // No error means that every value was taken, since the readers return nullopt only with
         // an error set. The dereferences here and in the other handlers rely on this.
         request.suggested_name = std::move(*suggested);
         request.save_as = *save_as;
         request.rename_current = *rename;
         return record_or_error(save_project(in.state, in.services, in.window, request));
       }},
      {"open_project_path",
       [](ArgReader& args, Injected& in) {
         auto path = args.string("path");
         if (args.error()) return rejected(args);
         return record_or_error(open_project_path(in.state, in.services.files, *path), in.blobs);
       }},
      {"activate_project_path",
       [](ArgReader& args, Injected& in) {
         auto path = args.string("path");
         if (args.error()) return rejected(args);
         return null_or_error(activate_project_path(in.state, in.services, in.window, *path));
       }},
      {"open_dropped_project",
       [](ArgReader& args, Injected& in) {
         auto paths = args.strings("paths");
         if (args.error()) return rejected(args);
         return record_or_error(open_dropped_project(in.state, in.services.files, *paths), in.blobs);
       }},
      {"save_export",
       [](ArgReader& args, Injected& in) {
         auto suggested = args.string("suggestedName");
         auto bytes = args.bytes("bytes");
         if (args.error()) return rejected(args);
         return record_or_error(save_export(in.state, in.services, in.window, *suggested, *bytes));
       }},
      {"take_pending_project",
       [](ArgReader&, Injected& in) { return pending_or_error(take_pending_project(in.state), in.blobs); }},
      {"open_path",
       [](ArgReader& args, Injected& in) {
         auto path = args.string("path");
         if (args.error()) return rejected(args);
         return null_or_error(open_path(in.state, in.services, *path));
       }},
      {"offer_topic_clipboard",
       [](ArgReader& args, Injected& in) {
         auto plain = args.held_text("plain");
         auto html = args.held_text("html");
         auto structured = args.held_text("structured");
         if (args.error()) return rejected(args);
         // Only UTF-8 is offered to other programs.
         for (auto* held : {&plain, &html, &structured}) {
           if (Status valid = (*held)->valid(); !valid) return Answer::failure(valid.error());
         }
         // The arguments are judged first, so a malformed call gets its own message even where
         // there is no clipboard.
         if (!in.services.clipboard) return Answer::failure(kNoClipboard);
         return null_or_error(in.services.clipboard->offer(
             {std::move(plain->text), std::move(html->text), std::move(structured->text)}));
       }},
      {"open_external_url",
       [](ArgReader& args, Injected& in) {
         // Not a path or name: a U+0000 in a link is percent-encoded by the parser.
         auto url = args.any_text("url");
         if (args.error()) return rejected(args);
         return null_or_error(open_external_url(in.services, *url));
       }},
  };
  return table;
}

}  // namespace

// Every reader method comes through here, directly or by way of any_text, and that makes the first
// error stick: once error_ is set, later values are not looked at. Arguments that are absent or
// not an object count as a missing key. The result points into the caller's JSON and is not a
// copy.
const Json* ArgReader::member(const char* key) {
  if (error_) return nullptr;
  if (!args_ || !args_->is_object()) {
    fail(key, nullptr);
    return nullptr;
  }
  auto it = args_->find(key);
  if (it == args_->end()) {
    fail(key, nullptr);
    return nullptr;
  }
  return &*it;
}

// Example: a text given for `saveAs` ends in "expected a boolean"; with a null `expected` the
// message ends in "command save_project missing required key saveAs".
std::string ArgReader::refusal(const char* key, const char* expected) const {
  std::string text = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: ";
  if (expected)
    text += "expected " + std::string(expected);
  else
    text += "command " + std::string(command_) + " missing required key " + key;
  return text;
}

void ArgReader::fail(const char* key, const char* expected) {
  if (error_) return;
  error_ = refusal(key, expected);
}

std::optional<std::string> ArgReader::any_text(const char* key) {
  const Json* value = member(key);
  if (!value) return std::nullopt;
  // A long text the shell carried out of band as its UTF-8 bytes.
  if (value->is_object() && value->size() == 1 && value->contains("$text") && (*value)["$text"].is_string()) {
    std::optional<std::string> text;
    // Out-of-band bytes have not passed through the JSON parser, so their UTF-8 is checked here.
    // Without a store `text` stays empty, and the value is refused as not being a string.
    if (blobs_) text = blobs_->take_text((*value)["$text"].get_ref<const std::string&>());
    if (!text || !is_valid_utf8(*text)) {
      fail(key, "a string");
      return std::nullopt;
    }
    return text;
  }
  if (!value->is_string()) {
    fail(key, "a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

namespace {

// Checked in pieces, each cut back to a character boundary (the rest is read again).
bool held_file_is_utf8(const platform::HeldFile& file) {
  // At most a mebibyte, and no larger than the file. An empty file skips the loop and counts as
  // valid.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(std::size_t{1} << 20, file.size())));
  for (std::uint64_t at = 0; at < file.size();) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), file.size() - at));
    auto got = platform::read_full(file, at, {buffer.data(), want});
    if (!got || *got != want) return false;
    std::string_view piece(reinterpret_cast<const char*>(buffer.data()), want);
    // A whole piece (a mebibyte, or the rest of the file) is never only a cut sequence.
    std::size_t whole = at + want < file.size() ? utf8_without_cut_tail(piece) : piece.size();
    // A step of zero would leave `at` in place and the loop would never end.
    if (whole == 0) return false;
    if (!is_valid_utf8(piece.substr(0, whole))) return false;
    // Example: if a two-byte character straddles the end of the first mebibyte, `whole` is 1048575
    // and the next read starts at that character's first byte.
    at += whole;
  }
  return true;
}

// The answer waits for the thread (the last copy of a future from std::async joins it), so
// the file outlives the check however the call ends.
std::shared_future<bool> check_meanwhile(std::shared_ptr<const platform::HeldFile> file) {
  try {
    // The policy is named because the default one may put the work off until get() is called, and
    // the check would then not run alongside the rest.
    return std::async(std::launch::async, [file] { return held_file_is_utf8(*file); }).share();
  } catch (const std::system_error&) {
    // If no thread can be started, the check runs right here and its result goes into a ready
    // future, so the caller sees no difference.
    std::promise<bool> answer;
    answer.set_value(held_file_is_utf8(*file));
    return answer.get_future().share();
  }
}

}  // namespace

// Takes a text in one of three ways: a file from the store, checked on a thread while the call
// goes on; a text the store has in memory, checked at once; or a plain JSON string, moved into a
// shared one. Only the first gets a `valid` that can wait or fail.
std::optional<ArgReader::Held> ArgReader::held_text(const char* key) {
  auto checked = []() -> Status { return ok_status(); };
  const Json* value = member(key);
  if (!value) return std::nullopt;
  if (value->is_object() && value->size() == 1 && value->contains("$text") && (*value)["$text"].is_string()) {
    std::optional<HeldText> text;
    if (blobs_) text = blobs_->take_held((*value)["$text"].get_ref<const std::string&>());
    if (text && text->file) {
      std::shared_future<bool> answer = check_meanwhile(text->file);
      // The message is built now and captured with the future, so the callback does not depend on
      // the reader. A shared_future suits it because std::function needs a copyable callable and
      // `valid` may be called more than once.
      return Held{std::move(*text), [answer, refused = refusal(key, "a string")]() -> Status {
                    if (!answer.get()) return Error{refused};
                    return ok_status();
                  }};
    }
    if (!text || !is_valid_utf8(text->view)) {
      fail(key, "a string");
      return std::nullopt;
    }
    return Held{std::move(*text), checked};
  }
  auto plain = any_text(key);
  if (!plain) return std::nullopt;
  auto owned = std::make_shared<const std::string>(std::move(*plain));
  // Taken after the move, from the string in its final place: a short string keeps its characters
  // inside the object, so an earlier view would point into the old one.
  std::string_view view = *owned;
  return Held{HeldText{std::move(owned), view, nullptr}, checked};
}

namespace {
constexpr const char* kNoNul = "a text without the character U+0000 (no path, name or title can hold it)";
}

std::optional<std::string> ArgReader::string(const char* key) {
  auto text = any_text(key);
  if (text && text->find('\0') != std::string::npos) {
    fail(key, kNoNul);
    return std::nullopt;
  }
  return text;
}

std::optional<bool> ArgReader::boolean(const char* key) {
  const Json* value = member(key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) {
    fail(key, "a boolean");
    return std::nullopt;
  }
  return value->get<bool>();
}

std::optional<std::vector<std::string>> ArgReader::strings(const char* key) {
  const Json* value = member(key);
  if (!value) return std::nullopt;
  if (!value->is_array()) {
    fail(key, "an array of strings");
    return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(value->size());
  // One bad item refuses the whole list; an empty array is a valid, empty list.
  for (const auto& item : *value) {
    if (!item.is_string()) {
      fail(key, "an array of strings");
      return std::nullopt;
    }
    if (item.get_ref<const std::string&>().find('\0') != std::string::npos) {
      fail(key, kNoNul);
      return std::nullopt;
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<Bytes> ArgReader::bytes(const char* key) {
  const Json* value = member(key);
  if (!value) return std::nullopt;
  // Bytes handed over out of band: a request body ($blob) or a sealed memory file ($text).
  for (const char* held : {"$blob", "$text"}) {
    // The first key whose shape fits decides the outcome: if the store has nothing for that id,
    // the call is refused and no other form is tried.
    if (!(value->is_object() && value->size() == 1 && value->contains(held) && (*value)[held].is_string())) continue;
    std::optional<Bytes> taken;
    if (blobs_) taken = blobs_->take((*value)[held].get_ref<const std::string&>());
    if (!taken) fail(key, "bytes the shell holds");
    return taken;
  }
  if (value->is_object() && value->size() == 1 && value->contains("$bytes") &&
      (*value)["$bytes"].is_string()) {
    auto decoded = base64_decode((*value)["$bytes"].get_ref<const std::string&>());
    if (!decoded) fail(key, "base64 bytes");
    return decoded;
  }
  if (!value->is_array()) {
    fail(key, "an array of bytes");
    return std::nullopt;
  }
  Bytes out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    // Only exact integers: a float such as 1.5 or 255.0 is refused, as are 256 and -1.
    if (item.is_number_unsigned()) {
      // The parser stores non-negative integers as unsigned, so 200 is taken here, while -1 goes
      // to the signed branch and is refused there.
      auto n = item.get<std::uint64_t>();
      if (n <= 255) {
        out.push_back(static_cast<std::uint8_t>(n));
        continue;
      }
    } else if (item.is_number_integer()) {
      // A number set from a signed integer in code, not parsed, can be in range too, hence the
      // full test.
      auto n = item.get<std::int64_t>();
      if (n >= 0 && n <= 255) {
        out.push_back(static_cast<std::uint8_t>(n));
        continue;
      }
    }
    fail(key, "an array of integers from 0 to 255");
    return std::nullopt;
  }
  return out;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& command : command_table()) names.push_back(command.name);
  return names;
}

std::optional<Answer> dispatch_command(std::string_view name, const Json* args, Injected injected) {
  for (const auto& command : command_table()) {
    if (command.name != name) continue;
    ArgReader reader(name, args, injected.blobs);
    try {
      return command.run(reader, injected);
    } catch (const std::exception& e) {
      // An exception that escapes a handler becomes a failed answer here and does not travel on
      // into the shell.
      return Answer::failure(e.what());
    } catch (...) {
      return Answer::failure("command " + std::string(name) + " failed");
    }
  }
  return std::nullopt;
}

bool dispatch_deferred_command(std::string_view name, const Json*, Injected injected,
                               std::function<void(Answer)> done) {
  // The one deferred command takes no arguments, so the JSON parameter is unnamed. When this
  // returns false, `done` has not been called.
  if (name != "read_topic_clipboard") return false;
  platform::Clipboard* clipboard = injected.services.clipboard;
  if (!clipboard) {
    done(Answer::failure(kNoClipboard));
    return true;
  }
  // Only the store outlives this call; the state and the window are not touched later.
  BlobStore* blobs = injected.blobs;
  // The store is captured as a bare pointer and must live until the read answers. It may be null;
  // the text then goes inside the reply.
  clipboard->read_structured([blobs, done = std::move(done)](platform::StructuredRead read) {
    done(Answer::success(structured_record(read, blobs)));
  });
  return true;
}

}  // namespace korvel
