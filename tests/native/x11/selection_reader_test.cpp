// The window's reading of the clipboard's private flavour against real owners on an X server
// of its own (Xvfb): the window's own owner in another process, GTK's incremental sending
// above 262,144 bytes, beside GTK reads of this process as the web view makes them during a
// paste; and an owner that sends in small pieces, goes quiet, refuses or leaves.
//
// The owners run as this program started again: selection_reader_test --own window|pieces ...
// gtest first: Xlib defines None and Status as macros.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/native_services.h"
#include "platform/gtk/selection_reader.h"

namespace korvel::platform::gtk {
namespace {

using namespace std::chrono_literals;
constexpr const char* kTarget = SelectionClipboard::kStructuredTarget;

// `size` bytes of text whose three-byte characters the owner's pieces split anywhere.
std::string flavour(char tag, std::size_t size) {
  std::string text = std::string("{\"") + tag + "\":\"";
  for (std::size_t i = 0; text.size() + 3 <= size; ++i) text += i % 7 == 0 ? "a" : "图";
  return text;
}

// --- the owners -----------------------------------------------------------------------

// The window's own owner: the three flavours as a large copy hands them over.
int own_as_window(std::size_t size) {
  static const std::string plain = flavour('p', size), html = flavour('h', size), structured = flavour('s', size);
  gtk_init(nullptr, nullptr);
  SelectionClipboard clipboard;
  if (!clipboard.offer({{nullptr, plain, nullptr}, {nullptr, html, nullptr}, {nullptr, structured, nullptr}})) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}

// An owner written with Xlib alone: lists the target and sends it in pieces of `piece`
// bytes, falling silent after `pieces_before_silence` pieces (0: never), or refuses it.
int own_in_pieces(std::size_t size, std::size_t piece, int pieces_before_silence, bool refuse) {
  const std::string text = flavour('s', size);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom incremental = XInternAtom(display, "INCR", False);
  Atom wanted = XInternAtom(display, kTarget, False);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  struct Sending {
    ::Window requestor;
    Atom property;
    std::size_t offset;
    int sent;
  };
  std::vector<Sending> sending;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) return 0;
    if (event.type == SelectionRequest) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XSelectionEvent notify{};
      notify.type = SelectionNotify;
      notify.requestor = request.requestor;
      notify.selection = request.selection;
      notify.target = request.target;
      notify.time = request.time;
      notify.property = None;
      if (request.target == targets) {
        Atom list[] = {targets, wanted, XA_STRING};
        XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 3);
        notify.property = request.property;
      } else if (request.target == wanted && !refuse) {
        XSelectInput(display, request.requestor, PropertyChangeMask);
        long announced = static_cast<long>(text.size());
        XChangeProperty(display, request.requestor, request.property, incremental, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&announced), 1);
        sending.push_back({request.requestor, request.property, 0, 0});
        notify.property = request.property;
      }
      XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&notify));
      XFlush(display);
      continue;
    }
    if (event.type != PropertyNotify || event.xproperty.state != PropertyDelete) continue;
    for (auto it = sending.begin(); it != sending.end(); ++it) {
      if (it->requestor != event.xproperty.window || it->property != event.xproperty.atom) continue;
      if (pieces_before_silence > 0 && it->sent == pieces_before_silence) break;
      std::size_t length = std::min(piece, text.size() - it->offset);
      XChangeProperty(display, it->requestor, it->property, wanted, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data() + it->offset), static_cast<int>(length));
      it->offset += length;
      it->sent += 1;
      if (length == 0) sending.erase(it);
      XFlush(display);
      break;
    }
  }
}

// --- the reading side -------------------------------------------------------------------

class Process {
 public:
  explicit Process(std::vector<std::string> args, bool quiet = false) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      if (quiet) freopen("/dev/null", "w", stderr);
      close(out[0]);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    read_ = out[0];
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { stop(); }
  // The first line it writes, "ready" for an owner that holds the clipboard.
  std::string line() {
    std::string text;
    char c;
    while (read_ >= 0 && ::read(read_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (read_ >= 0) close(read_);
    read_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int read_ = -1;
};

std::string self_path() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// One X server for the whole run; the owners and this process reach it through DISPLAY.
class XServer : public ::testing::Environment {
 public:
  static inline bool up = false;
  void SetUp() override {
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"};
    server_ = std::make_unique<Process>(std::move(args), /*quiet=*/true);
    std::string number = server_->line();
    if (number.empty()) return;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    up = gtk_init_check(nullptr, nullptr);
  }
  void TearDown() override { server_.reset(); }

 private:
  std::unique_ptr<Process> server_;
};

// Runs the main loop until `done()` or the time is up.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(200);
  return done();
}

std::unique_ptr<Process> owner(std::vector<std::string> args) {
  args.insert(args.begin(), {self_path(), "--own"});
  auto process = std::make_unique<Process>(std::move(args));
  EXPECT_EQ(process->line(), "ready");
  return process;
}

// A paste's reads of the web view: the owner's targets, then from their answer the HTML;
// and the text.
void read_as_web_view(int& finished) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_targets(
      clipboard,
      [](GtkClipboard* from, GdkAtom*, gint, gpointer data) {
        gtk_clipboard_request_contents(
            from, gdk_atom_intern_static_string("text/html"),
            [](GtkClipboard*, GtkSelectionData*, gpointer count) { ++*static_cast<int*>(count); }, data);
      },
      &finished);
  gtk_clipboard_request_text(
      clipboard, [](GtkClipboard*, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &finished);
}

#define NEEDS_X_SERVER() \
  if (!XServer::up) GTEST_SKIP() << "needs Xvfb"

TEST(SelectionReader, TheWindowsLargeCopyReadsWholeEveryTimeBesideTheWebViewsReads) {
  NEEDS_X_SERVER();
  // Some twenty pieces of GTK's 262,144 bytes.
  constexpr std::size_t kSize = 5u << 20;
  auto held = owner({"window", std::to_string(kSize)});
  const std::string expected = flavour('s', kSize);
  SelectionClipboard clipboard;
  // As pastes ask: the web view's reads and the window's at once, then the window's alone.
  for (int round = 0; round < 4; ++round) {
    std::vector<StructuredRead> reads;
    int web_view = round % 2 == 0 ? 0 : 2;
    if (round % 2 == 0) read_as_web_view(web_view);
    clipboard.read_structured([&](StructuredRead read) { reads.push_back(std::move(read)); });
    ASSERT_TRUE(run_until([&] { return reads.size() == 1 && web_view == 2; })) << "round " << round;
    const StructuredRead& read = reads[0];
    ASSERT_TRUE(read.ok()) << "round " << round << ": " << read.error();
    ASSERT_TRUE(read.value()) << "round " << round;
    EXPECT_EQ(read.value()->size(), expected.size()) << "round " << round;
    EXPECT_TRUE(*read.value() == expected) << "round " << round;
  }
}

TEST(SelectionReader, AnAnswerInPiecesIsTakenWholeOrNotAtAll) {
  NEEDS_X_SERVER();
  constexpr std::size_t kSize = 100000;
  const std::string expected = flavour('s', kSize);
  struct Case {
    const char* name;
    std::vector<std::string> owner;  // none: the clipboard has no owner
    SelectionAnswer::Kind kind;
  };
  const std::vector<Case> cases = {
      {"pieces of 1,000 bytes", {"pieces", std::to_string(kSize), "1000", "0"}, SelectionAnswer::Kind::kWhole},
      {"an owner that falls silent after three pieces", {"pieces", std::to_string(kSize), "1000", "3"},
       SelectionAnswer::Kind::kBroken},
      {"an owner that refuses what it lists", {"pieces", std::to_string(kSize), "1000", "0", "refuse"},
       SelectionAnswer::Kind::kRefused},
      {"no owner", {}, SelectionAnswer::Kind::kNotOffered},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Process> held = c.owner.empty() ? nullptr : owner(c.owner);
    std::vector<SelectionAnswer> answers;
    // Two at once, as a paste pressed twice asks.
    for (int i = 0; i < 2; ++i)
      read_offered_target(kTarget, {1u << 20, 500ms}, [&](SelectionAnswer answer) { answers.push_back(std::move(answer)); });
    EXPECT_TRUE(answers.empty()) << c.name << ": answered from the main loop only";
    ASSERT_TRUE(run_until([&] { return answers.size() == 2; })) << c.name;
    for (const SelectionAnswer& answer : answers) {
      EXPECT_EQ(answer.kind, c.kind) << c.name;
      EXPECT_TRUE(answer.kind != SelectionAnswer::Kind::kWhole || answer.bytes == expected) << c.name;
    }
    // The clipboard's owner ends with its process.
    if (held) held->stop();
    run_until([] { return XGetSelectionOwner(gdk_x11_display_get_xdisplay(gdk_display_get_default()),
                                             gdk_x11_get_xatom_by_name("CLIPBOARD")) == None; }, 5s);
  }
}

TEST(SelectionReader, AnOwnerThatLeavesMidwayOrDoesNotListTheTargetIsToldApart) {
  NEEDS_X_SERVER();
  // Leaves after its third piece: the read ends without waiting out its quiet time.
  auto held = owner({"pieces", "100000", "1000", "3"});
  std::optional<SelectionAnswer> answer;
  auto start = std::chrono::steady_clock::now();
  read_offered_target(kTarget, {1u << 20, 20s}, [&](SelectionAnswer found) { answer = std::move(found); });
  run_until([] { return false; }, 300ms);
  held->stop();
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }, 10s));
  EXPECT_EQ(answer->kind, SelectionAnswer::Kind::kBroken);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // The window's read: listed topics that cannot be read whole are an error, not none.
  held = owner({"pieces", "100000", "1000", "0", "refuse"});
  std::optional<StructuredRead> read;
  SelectionClipboard().read_structured([&](StructuredRead found) { read = std::move(found); });
  ASSERT_TRUE(run_until([&] { return read.has_value(); }));
  EXPECT_FALSE(read->ok());

  // Another target than the listed ones is not asked for.
  held = owner({"pieces", "100000", "1000", "0"});
  answer.reset();
  read_offered_target("text/x-not-listed", {1u << 20, 20s}, [&](SelectionAnswer found) { answer = std::move(found); });
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
  EXPECT_EQ(answer->kind, SelectionAnswer::Kind::kNotOffered);
}

}  // namespace
}  // namespace korvel::platform::gtk

int main(int argc, char** argv) {
  using namespace korvel::platform::gtk;
  if (argc >= 4 && std::strcmp(argv[1], "--own") == 0) {
    std::size_t size = std::stoul(argv[3]);
    if (std::strcmp(argv[2], "window") == 0) return own_as_window(size);
    return own_in_pieces(size, std::stoul(argv[4]), std::stoi(argv[5]), argc > 6 && std::strcmp(argv[6], "refuse") == 0);
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XServer);
  return RUN_ALL_TESTS();
}
