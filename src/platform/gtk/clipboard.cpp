// The CLIPBOARD selection owned by the window for a topic copy. The flavours are held as
// the page handed them over and written out only when a program asks for one.
#include <gtk/gtk.h>

#include <chrono>

#include "platform/gtk/native_services.h"
#include "platform/gtk/selection_reader.h"

namespace korvel::platform::gtk {
namespace {

enum Flavour : guint { kPlain = 1, kHtml, kStructured };

void on_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* held = static_cast<const ClipboardFlavours*>(data);
  const HeldText& text = info == kHtml ? held->html : info == kStructured ? held->structured : held->plain;
  // A large flavour stays in its sealed file until a program asks for it.
  std::optional<std::string> read;
  std::string_view bytes = text.view;
  if (text.file) {
    read = read_held_file(*text.file);
    if (!read) return;  // the asking program is told there is nothing
    bytes = *read;
  }
  if (info == kPlain) {
    // GTK converts to the target asked for (UTF8_STRING, STRING, text/plain, ...).
    gtk_selection_data_set_text(selection, bytes.data(), static_cast<gint>(bytes.size()));
    return;
  }
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void on_clear(GtkClipboard*, gpointer data) { delete static_cast<ClipboardFlavours*>(data); }

GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// The page takes a payload of at most 64 Mi UTF-16 code units, at most 3 bytes each in
// UTF-8: a longer private flavour cannot be valid and is not read.
constexpr std::size_t kMostStructuredBytes = std::size_t{3} << 26;
// GTK's own reader gives an owner 30 s for each step of an answer.
constexpr std::chrono::milliseconds kQuietOwner{30000};

}  // namespace

Status SelectionClipboard::offer(ClipboardFlavours flavours) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, kPlain);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtml);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kStructuredTarget), 0, kStructured);
  int count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  // The clipboard owns the copy from here: on_clear frees it when another owner comes.
  auto* held = new ClipboardFlavours(std::move(flavours));
  gboolean taken = gtk_clipboard_set_with_data(system_clipboard(), targets, static_cast<guint>(count), on_get,
                                               on_clear, held);
  gtk_target_table_free(targets, count);
  if (!taken) {
    delete held;
    return Error{"the clipboard could not be taken"};
  }
  return ok_status();
}

void SelectionClipboard::read_structured(std::function<void(StructuredRead)> done) {
  // The owner's targets first: a program that answers every target with its text (xclip)
  // would hand its text over as the private flavour, so it is asked for only when offered.
  read_offered_target(kStructuredTarget, {kMostStructuredBytes, kQuietOwner},
                      [done = std::move(done)](SelectionAnswer answer) {
                        switch (answer.kind) {
                          case SelectionAnswer::Kind::kWhole:
                            done(std::optional<std::string>(std::move(answer.bytes)));
                            return;
                          case SelectionAnswer::Kind::kNotOffered:
                          case SelectionAnswer::Kind::kTooLarge:
                            done(std::optional<std::string>());
                            return;
                          case SelectionAnswer::Kind::kRefused:
                            done(Error{"the clipboard's owner refused its topics"});
                            return;
                          case SelectionAnswer::Kind::kBroken:
                            done(Error{"the clipboard's topics stopped before their end"});
                            return;
                        }
                      });
}

}  // namespace korvel::platform::gtk
