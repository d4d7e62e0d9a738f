// encode_raster: the page's picture exports hand their pixels here, band by band, through
// the same sealed memory road as a saved document, and get the encoded file back.
#include <unordered_map>

#include "export/raster_encoding.h"
#include "host/dispatcher.h"
#include "platform/gtk/web_shell.h"

namespace korvel::platform::gtk {
namespace {

// One picture at a time per window: the page encodes strictly one after the other.
std::unordered_map<const WebShell*, RasterAssembly>& assemblies() {
  static std::unordered_map<const WebShell*, RasterAssembly> all;
  return all;
}

// An absent key, a negative or fractional number and anything past 32 bits all come back empty, so
// the caller needs one test per value: 4294967295 passes, 4294967296 does not.
std::optional<std::uint32_t> whole_number(const Json& args, const char* key) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_number_unsigned()) return std::nullopt;
  auto value = found->get<std::uint64_t>();
  if (value > 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

Answer encode_raster(WebShell& shell, const Json* args) {
  const auto refuse = [] { return Answer::failure(kRasterEncodeFailed); };
  if (!args || !args->is_object() || !shell.hooks.blobs) return refuse();
  auto width = whole_number(*args, "width");
  auto height = whole_number(*args, "height");
  auto top = whole_number(*args, "top");
  auto quality = whole_number(*args, "quality");
  auto type = args->find("type");
  auto pixels = args->find("pixels");
  if (!width || !height || !top || !quality || type == args->end() || !type->is_string() ||
      pixels == args->end() || !pixels->is_object() || !pixels->contains("$text") || !(*pixels)["$text"].is_string())
    return refuse();
  RasterBand band{*width, *height, *top, RasterType::png, static_cast<int>(*quality)};
  if (*type == "image/jpeg") band.type = RasterType::jpeg;
  else if (*type != "image/png") return refuse();

  auto held = shell.hooks.blobs->take_held((*pixels)["$text"].get_ref<const std::string&>());
  if (!held) return refuse();
  // The first band creates the assembly; later calls with the same shell find it again with what
  // earlier bands left in it.
  RasterAssembly& assembly = assemblies()[&shell];
  // Null stands for two cases, pixels with no file behind them and a file that would not map;
  // held->file tells them apart below.
  std::shared_ptr<const std::uint8_t> mapped = held->file ? held->file->map() : nullptr;
  Result<std::optional<Bytes>> encoded = std::optional<Bytes>();
  if (mapped) {
    // The span is made before the pointer is moved away, since inside the call itself the order of
    // mapped.get() and the move would be open.
    std::span<const std::uint8_t> rows(mapped.get(), static_cast<std::size_t>(held->size()));
    encoded = assembly.add_held(band, std::move(mapped), rows);
  } else if (!held->file && held->owner) {
    std::span<const std::uint8_t> rows(reinterpret_cast<const std::uint8_t*>(held->view.data()), held->view.size());
    encoded = assembly.add_held(band, held->owner, rows);
  } else {
    // What remains, an unmapped file or a view without an owner, is copied into room the assembly
    // provides. A short file read is refused before placed() reports the band.
    auto into = assembly.place(band, held->size());
    if (!into) return Answer::failure(into.error());
    if (held->file) {
      auto got = platform::read_full(*held->file, 0, *into);
      if (!got || *got != into->size()) return refuse();
    } else {
      std::copy(held->view.begin(), held->view.end(), into->begin());
    }
    encoded = assembly.placed(into->size());
  }
  held.reset();
  if (!encoded) return Answer::failure(encoded.error());
  // No file yet is a success, not an error: the page gets null for this band, and the id of the
  // encoded bytes from the call that completes the picture.
  if (!*encoded) return Answer::success("null");
  return Answer::success("{\"bytes\":{\"$blob\":" + json_string(shell.hooks.blobs->put(std::move(**encoded))) + "}}");
}

}  // namespace korvel::platform::gtk
