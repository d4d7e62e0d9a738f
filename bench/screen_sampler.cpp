// Starts a program and watches the X screen until the page's top bar shows across the whole
// screen: the time from the spawn to the first sampled frame holding the export button's
// coral (#ee665c) and, at the right end of the title bar, the window buttons (so a window
// drawn before it is maximized does not count).
// usage: kmind_screen_sampler <timeout-ms> <program> [argument]...
// Prints one JSON line: {"spawned": epoch ms, "mapped": ms, "painted": ms} (the two times
// after the spawn, null when not seen in time); the
// program is then ended with SIGTERM. With KMIND_SAMPLER_SHOT set, the whole screen at the
// painted frame is written there as a PPM picture, to check what was seen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The title bar (32 px) and the top bar (56 px) below it, when the window is maximized.
constexpr int kBand = 96;
// The export button alone is about 50 × 30 px; a few hundred coral pixels is it drawn.
constexpr int kCoralPixels = 300;
constexpr unsigned long kCoral = 0xee665c;
// The close button's glyph (#58616b on #f6f7f9): its darker pixels in the last 48 px.
constexpr int kControlsWidth = 48;
constexpr int kControlsPixels = 8;
// Openbox draws no frame around an undecorated window; the root is a plain colour.
constexpr int kChangedPixels = 2000;

void write_screen(Display* display, Window root, const char* path) {
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  XImage* image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
  FILE* out = image ? std::fopen(path, "wb") : nullptr;
  if (out) {
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        unsigned long pixel = XGetPixel(image, x, y);
        unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, out);
      }
    }
    std::fclose(out);
  }
  if (image) XDestroyImage(image);
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void print_ms(const char* name, double ms, bool comma) {
  if (ms < 0) std::printf("\"%s\": null%s", name, comma ? ", " : "");
  else std::printf("\"%s\": %.1f%s", name, ms, comma ? ", " : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kmind_screen_sampler <timeout-ms> <program> [argument]...\n");
    return 2;
  }
  const double timeout = std::atof(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  Window root = DefaultRootWindow(display);
  const int width = DisplayWidth(display, DefaultScreen(display));
  XImage* baseline = XGetImage(display, root, 0, 0, width, kBand, AllPlanes, ZPixmap);
  if (!baseline) return 2;

  auto start = std::chrono::steady_clock::now();
  const double spawned = std::chrono::duration<double, std::milli>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  if (child < 0) return 2;

  double mapped = -1, painted = -1;
  while (painted < 0 && since(start) < timeout) {
    XImage* image = XGetImage(display, root, 0, 0, width, kBand, AllPlanes, ZPixmap);
    double at = since(start);
    if (!image) break;
    int coral = 0, changed = 0, controls = 0;
    for (int y = 0; y < kBand; ++y) {
      for (int x = 0; x < width; ++x) {
        unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
        if (pixel == kCoral) ++coral;
        int luma = static_cast<int>((pixel >> 16 & 255) * 3 + (pixel >> 8 & 255) * 6 + (pixel & 255)) / 10;
        if (y < 32 && x >= width - kControlsWidth && luma < 160) ++controls;
        if (pixel != (XGetPixel(baseline, x, y) & 0xffffff)) ++changed;
      }
    }
    XDestroyImage(image);
    if (mapped < 0 && changed >= kChangedPixels) mapped = at;
    if (coral >= kCoralPixels && controls >= kControlsPixels) {
      painted = at;
      if (const char* shot = std::getenv("KMIND_SAMPLER_SHOT")) write_screen(display, root, shot);
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      child = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("{\"spawned\": %.0f, ", spawned);
  print_ms("mapped", mapped, true);
  print_ms("painted", painted, false);
  std::printf("}\n");
  std::fflush(stdout);
  if (child > 0) {
    kill(child, SIGTERM);
    for (int i = 0; i < 200 && waitpid(child, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(child, nullptr, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  XDestroyImage(baseline);
  XCloseDisplay(display);
  return painted < 0 ? 1 : 0;
}
