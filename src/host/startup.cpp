#include "host/startup.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "desktop/desktop.h"
#include "documents/commands.h"
#include "documents/reading.h"
#include "documents/startup_document.h"
#include "documents/utf8.h"
#include "host/context.h"
#include "host/dispatcher.h"
#include "host/reveal.h"
#include "platform/desktop_services.h"
#include "platform/desktop_system.h"
#include "platform/shell.h"

namespace korvel {
namespace {

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;
// Generous: a large start-up document may take a while to draw before the page asks.
constexpr int kRevealFallbackMs = 20000;

[[noreturn]] void fatal(const std::string& text) {
  platform::report_startup_failure("Korvel导图无法启动：" + text);
  std::_Exit(101);
}

struct ContextJob {
  std::unique_ptr<AppContext> context;
};

// A failure is reported by the main thread: the dialog needs GTK, which lives there.
void* build_context_thread(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  try {
    job->context = std::make_unique<AppContext>(build_context(embedded_page_files(), embedded_shell_files()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
  }
  return nullptr;
}

// Built on a thread of its own with an 8 MiB stack; std::thread cannot set the size.
AppContext build_context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "kmind-context");
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the generated application context failed during its creation");
  return std::move(*job.context);
}

#ifdef KMIND_ALLOW_AUTOMATION
// The test program only: while the file that KMIND_TEST_HOLD_MAINTENANCE names does not
// exist (for at most a minute), the maintenance waits, so a test can see the window come
// up before any of it has run.
std::optional<std::string> maintenance_hold() { return platform::environment_value("KMIND_TEST_HOLD_MAINTENANCE"); }
void wait_for_maintenance_hold(platform::FileSystem& files, const std::optional<std::string>& hold) {
  for (int i = 0; hold && i < 1200 && !files.entry_exists(*hold); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
#else
std::optional<std::string> maintenance_hold() { return std::nullopt; }
void wait_for_maintenance_hold(platform::FileSystem&, const std::optional<std::string>&) {}
#endif

// The desktop integration on a detached thread of its own, at the lowest priority, so
// neither the reveal nor the page ever waits for it. The environment is read here, on the
// UI thread.
void start_install_maintenance(platform::FileSystem& files) {
  desktop::DesktopPlaces places = desktop::desktop_places(
      platform::running_program_path(), [](const char* name) { return platform::environment_value(name); },
      platform::executable_suffix());
  auto hold = maintenance_hold();
  try {
    std::thread([&files, places = std::move(places), hold] {
      try {
        platform::lower_current_thread_priority();
        wait_for_maintenance_hold(files, hold);
        desktop::run_install_maintenance({files, platform::desktop_system(), places, embedded_desktop_files()});
      } catch (...) {
        // Best effort to the end: nothing of it may take the program down.
      }
    }).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

}  // namespace

int run_application(int argc, char** argv) {
  platform::Services& services = platform::desktop_services();

  // A document named on the command line is claimed before anything else: a second start
  // on it brings the first window forward and ends here, without a window or message.
  std::optional<std::string> startup_path =
      find_startup_document(services.files, std::vector<std::string>(argv, argv + argc));
  std::optional<DocumentLock> startup_lock;
  if (startup_path) {
    auto acquired = acquire_document_lock(lock_services(services), *startup_path);
    // Held by another window, which was brought forward: this start has nothing to do.
    if (!acquired && acquired.error() == kLockInUse) return 0;
    if (!acquired) {
      std::string detail;
      if (auto folder = services.locks.private_folder(); !folder) detail = "（" + folder.error() + "）";
      platform::report_startup_failure("无法打开 " + utf8_lossy(*startup_path) + "：" + acquired.error() + detail);
      return 1;
    }
    startup_lock = std::move(*acquired);
  }
  auto state = std::make_shared<ProjectState>(std::move(startup_lock));

  platform::ShellHooks hooks;
  hooks.setup = [state, &services, startup_path](platform::Window& window) {
    start_install_maintenance(services.files);
    take_startup_document(*state, services, window, startup_path);
  };
  auto blobs = std::make_shared<BlobStore>();
  hooks.blobs = blobs.get();
  hooks.command = [state, &services, blobs](std::string_view name, const Json* args, platform::Window& window) {
    return dispatch_command(name, args, Injected{*state, window, services, blobs.get()});
  };
  hooks.deferred_command = [state, &services, blobs](std::string_view name, const Json* args,
                                                     platform::Window& window, std::function<void(Answer)> done) {
    return dispatch_deferred_command(name, args, Injected{*state, window, services, blobs.get()}, std::move(done));
  };

  // A normal exit lets go of the document, leaving no lock or marker file behind.
  hooks.before_exit = [state] {
    if (auto held = state->document_lock.lock()) **held = std::nullopt;
  };
  hooks.reveal_fallback = [state](platform::Window& window) { (void)show_main_window(window, *state); };
  hooks.reveal_fallback_ms = kRevealFallbackMs;

  AppContext context = build_context_on_thread();
  std::string failure = platform::run_shell(context, std::move(hooks));
  fatal("failed to run the application: " + failure);
}

}  // namespace korvel
