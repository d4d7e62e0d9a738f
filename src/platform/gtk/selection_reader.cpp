// Reading a target of CLIPBOARD over a connection of its own. GTK 3's own reader answers
// each request in the property GDK_SELECTION of a window it shares between requests, and
// deletes the last answer's property only after its callback has run: a request made from
// that callback (targets, then the target) leaves a deletion behind it that an owner which
// has sent to this window incrementally before (it keeps watching the window's properties)
// takes as the go-ahead for its next piece. Measured with a 37 MB answer from another window
// of this program: the second read of the same window got one 262,144-byte piece as the
// whole answer, the third a piece from the middle; the web view's own reads of the paste's
// text and HTML leave the same behind, so the first paste after them failed alike.
#include "platform/gtk/selection_reader.h"

#include <gdk/gdk.h>
#include <glib-unix.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib defines Status as a macro.
#undef Status

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "platform/selection_transfer.h"

namespace korvel::platform::gtk {
namespace {

using Clock = std::chrono::steady_clock;

class TargetRead {
 public:
  // Starts asking `owner`, the owner of CLIPBOARD, over `display`, a connection of its own
  // that it closes when it has answered.
  TargetRead(Display* display, Atom clipboard, ::Window owner, const std::string& target,
             SelectionReadLimits limits, std::function<void(SelectionAnswer)> done)
      : display_(display), limits_(limits), done_(std::move(done)), clipboard_(clipboard), owner_(owner) {
    targets_ = XInternAtom(display_, "TARGETS", False);
    incremental_ = XInternAtom(display_, "INCR", False);
    wanted_ = XInternAtom(display_, target.c_str(), False);
    // One property per step: a late deletion of one can never move the other along.
    targets_property_ = XInternAtom(display_, "KORVEL_TARGETS", False);
    wanted_property_ = XInternAtom(display_, "KORVEL_CLIPBOARD", False);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask | CWOverrideRedirect, &attributes);
    watch_ = g_unix_fd_add(ConnectionNumber(display_), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                           on_readable, this);
    const auto quiet = limits_.quiet.count();
    timer_ = g_timeout_add(static_cast<guint>(std::clamp<long long>(quiet / 4, 10, 1000)), on_tick, this);
    ask(targets_, targets_property_);
  }
  TargetRead(const TargetRead&) = delete;
  TargetRead& operator=(const TargetRead&) = delete;
  ~TargetRead() {
    if (watch_) g_source_remove(watch_);
    if (timer_) g_source_remove(timer_);
    XCloseDisplay(display_);  // the window goes with it
  }

 private:
  static gboolean on_readable(gint, GIOCondition condition, gpointer data) {
    auto* self = static_cast<TargetRead*>(data);
    if (condition & (G_IO_HUP | G_IO_ERR)) {
      self->transfer_->abandoned();
      return self->after_step();
    }
    return self->pump();
  }

  static gboolean on_tick(gpointer data) {
    auto* self = static_cast<TargetRead*>(data);
    // An owner that has gone, or another that has come, will not finish this answer.
    bool gone = XGetSelectionOwner(self->display_, self->clipboard_) != self->owner_;
    if (gone || Clock::now() - self->heard_ > self->limits_.quiet) {
      self->transfer_->abandoned();
      return self->after_step();
    }
    return self->pump();
  }

  void ask(Atom target, Atom property) {
    transfer_.emplace(limits_.bytes);
    asked_ = target;
    property_ = property;
    heard_ = Clock::now();
    XDeleteProperty(display_, window_, property);
    XConvertSelection(display_, clipboard_, target, property, window_, CurrentTime);
    XFlush(display_);
  }

  // Handles every event that has come; false once the read has ended (and `this` is gone).
  bool pump() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event);
      if (transfer_->finished() && !after_step()) return false;
    }
    return true;
  }

  void handle(const XEvent& event) {
    if (event.type == SelectionNotify) {
      const XSelectionEvent& notify = event.xselection;
      if (notify.requestor != window_ || notify.selection != clipboard_ || notify.target != asked_) return;
      heard_ = Clock::now();
      if (notify.property == None) {
        transfer_->refused();
        return;
      }
      read_into([this](const SelectionProperty& property) { transfer_->notified(property); });
      return;
    }
    if (event.type == PropertyNotify) {
      const XPropertyEvent& change = event.xproperty;
      // Only a new value after the announcement is a piece; the announcement's own comes
      // before the SelectionNotify, and the deletions are this reader's.
      if (change.window != window_ || change.atom != property_ || change.state != PropertyNewValue ||
          !transfer_->wants_piece())
        return;
      heard_ = Clock::now();
      read_into([this](const SelectionProperty& property) { transfer_->piece(property); });
    }
  }

  // Reads the property and deletes it in the same request, the owner's go-ahead for its
  // next piece.
  template <typename Use>
  void read_into(Use use) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    SelectionProperty property;
    if (XGetWindowProperty(display_, window_, property_, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success &&
        type != None && after == 0) {
      if (type == incremental_) {
        property.kind = SelectionProperty::Kind::kIncremental;
        if (format == 32 && items >= 1) property.announced = static_cast<std::size_t>(*reinterpret_cast<long*>(data));
      } else {
        // Xlib hands 32-bit items over as longs, 16-bit ones as shorts.
        std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        property.kind = SelectionProperty::Kind::kData;
        property.format = format;
        property.bytes = std::string_view(reinterpret_cast<const char*>(data), items * unit);
      }
    }
    use(property);
    if (data) XFree(data);
  }

  // After the step's transfer ended: the next step, or the answer. False once `this` is gone.
  bool after_step() {
    if (!transfer_->finished()) return true;
    SelectionTransfer::State state = transfer_->state();
    if (asked_ == targets_) {
      if (state == SelectionTransfer::State::kWhole && transfer_->format() == 32 && offers_wanted()) {
        ask(wanted_, wanted_property_);
        return true;
      }
      return finish({SelectionAnswer::Kind::kNotOffered, {}});
    }
    switch (state) {
      case SelectionTransfer::State::kWhole:
        return finish({SelectionAnswer::Kind::kWhole, transfer_->take()});
      case SelectionTransfer::State::kRefused:
        return finish({SelectionAnswer::Kind::kRefused, {}});
      case SelectionTransfer::State::kTooLarge:
        return finish({SelectionAnswer::Kind::kTooLarge, {}});
      default:
        return finish({SelectionAnswer::Kind::kBroken, {}});
    }
  }

  bool offers_wanted() {
    std::string list = transfer_->take();
    for (std::size_t at = 0; at + sizeof(long) <= list.size(); at += sizeof(long)) {
      long atom = 0;
      list.copy(reinterpret_cast<char*>(&atom), sizeof(long), at);
      if (static_cast<Atom>(atom) == wanted_) return true;
    }
    return false;
  }

  bool finish(SelectionAnswer answer) {
    auto done = std::move(done_);
    delete this;
    done(std::move(answer));
    return false;
  }

  Display* display_;
  SelectionReadLimits limits_;
  std::function<void(SelectionAnswer)> done_;
  Atom clipboard_;
  ::Window owner_;
  Atom targets_, incremental_, wanted_, targets_property_, wanted_property_;
  ::Window window_ = None;
  guint watch_ = 0;
  guint timer_ = 0;
  Atom asked_ = None;
  Atom property_ = None;
  std::optional<SelectionTransfer> transfer_;
  Clock::time_point heard_;
};

// An answer known before anything is asked still comes from the main loop.
void answer_later(std::function<void(SelectionAnswer)> done) {
  auto* held = new std::function<void(SelectionAnswer)>(std::move(done));
  g_idle_add(
      [](gpointer data) {
        std::unique_ptr<std::function<void(SelectionAnswer)>> run(static_cast<std::function<void(SelectionAnswer)>*>(data));
        (*run)(SelectionAnswer{});
        return G_SOURCE_REMOVE;
      },
      held);
}

}  // namespace

void read_offered_target(const std::string& target, SelectionReadLimits limits,
                         std::function<void(SelectionAnswer)> done) {
  GdkDisplay* shown = gdk_display_get_default();
  Display* display = XOpenDisplay(shown ? gdk_display_get_name(shown) : nullptr);
  if (!display) {
    answer_later(std::move(done));
    return;
  }
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  ::Window owner = XGetSelectionOwner(display, clipboard);
  if (owner == None) {
    XCloseDisplay(display);
    answer_later(std::move(done));
    return;
  }
  // It ends itself once it has answered.
  new TargetRead(display, clipboard, owner, target, limits, std::move(done));
}

}  // namespace korvel::platform::gtk
