/*
 * Turns a path into an OpenedDocument, or an Error that carries a message. The extension alone
 * picks the route: native documents are read as text and checked as UTF-8, while XMind workbooks
 * are searched for a content entry and keep their archive bytes too. read_project_file fills in
 * the name and the shown path first and hands that half-filled record to read_workbook, so both
 * routes return the same shape. Sizes are checked before the read and again on what was read.
 */
#include "documents/reading.h"

#include "documents/paths.h"
#include "documents/shown_paths.h"
#include "documents/utf8.h"
#include "xmind/zip_entry.h"

namespace korvel {
namespace {

enum class Kind { native, xmind, unsupported };

Kind kind_of(std::string_view path) {
  if (extension_is_one_of(path, {"kmind", "kvmind", "tqmind", "json"})) return Kind::native;
  if (extension_is_one_of(path, {"xmind"})) return Kind::xmind;
  return Kind::unsupported;
}

// An answer of the entry reader: the text, nothing, or the message that ends the read.
struct Lookup {
  std::optional<std::string> text;
  std::optional<std::string> failure;
};

// With both fields empty the entry is absent, which lets read_workbook try the next name; a
// failure ends the read instead.
Lookup look_up(std::span<const std::uint8_t> archive, std::string_view name) {
  ZipEntryAnswer answer = find_zip_entry(archive, name);
  if (auto* text = std::get_if<ZipEntryText>(&answer)) return {std::move(text->text), std::nullopt};
  if (auto* failure = std::get_if<ZipEntryFailure>(&answer)) return {std::nullopt, std::move(failure->message)};
  return {};
}

Result<OpenedDocument> read_workbook(platform::FileSystem& files, const std::string& path, OpenedDocument document) {
  auto info = files.stat(path);
  if (!info) return Error{info.error()};
  if (info->size > kMaxDocumentBytes) return Error{"XMind 文件过大，无法安全打开"};
  auto data = files.read_regular_file(path, kMaxDocumentBytes);
  if (!data) return Error{data.error()};
  // The file may have grown since its size was asked.
  if (data->size() > kMaxDocumentBytes) return Error{"XMind 文件过大，无法安全打开"};

  // Only a view into data, which must stay alive until the archive is copied into document.bytes.
  std::span<const std::uint8_t> archive(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
  Lookup found = look_up(archive, "content.json");
  if (found.failure) return Error{*found.failure};
  document.format = "xmind-json";
  // content.json wins when both entries exist; content.xml is tried only when the first is absent,
  // not when reading it failed.
  if (!found.text) {
    found = look_up(archive, "content.xml");
    if (found.failure) return Error{*found.failure};
    if (!found.text) return Error{"无法在 XMind 文件中找到导图内容"};
    document.format = "xmind-xml";
  }
  document.content = std::move(*found.text);
  document.bytes = Bytes(archive.begin(), archive.end());
  return document;
}

}  // namespace

bool is_openable_project_extension(std::string_view path) {
  return extension_is_one_of(path, {"kmind", "kvmind", "tqmind", "xmind"});
}

std::string project_file_name(std::string_view path) {
  auto name = path_file_name(path);
  if (!name || !is_valid_utf8(*name)) return kDefaultFileName;
  return *name;
}

std::string display_path(platform::FileSystem& files, std::string_view path) { return shown_path(files, path); }

Result<OpenedDocument> read_project_file(platform::FileSystem& files, const std::string& path) {
  Kind kind = kind_of(path);
  if (kind == Kind::unsupported) return Error{"不支持的导图文件格式"};
  auto info = files.stat(path);
  if (!info) return Error{info.error()};
  if (info->size > kMaxDocumentBytes) return Error{"导图文件过大，无法安全打开"};

  OpenedDocument document;
  document.name = project_file_name(path);
  document.path = display_path(files, path);
  if (kind == Kind::xmind) return read_workbook(files, path, std::move(document));

  auto text = files.read_regular_file(path, kMaxDocumentBytes);
  if (!text) return Error{text.error()};
  if (text->size() > kMaxDocumentBytes) return Error{"导图文件过大，无法安全打开"};
  // Refused here because json_string would turn each bad byte into U+FFFD and so change the
  // document.
  if (!is_valid_utf8(*text)) return Error{"stream did not contain valid UTF-8"};
  document.content = std::move(*text);
  document.format = "json";
  return document;
}

}  // namespace korvel
