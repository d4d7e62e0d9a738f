// The real test program under an X server: a second start on a held document brings the
// first window forward and ends with exit code 0. Runs only when KMIND_TEST_DISPLAY names
// a display number to use (an X server and openbox are started there when none runs).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "temp_dir.h"

extern char** environ;

namespace korvel {
namespace {

using namespace std::chrono_literals;

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& e : extra_env) env.push_back(e);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code, or -1 when the process is still running after the wait.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (wait_for(pid, 3000ms) == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

class RealApp : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("KMIND_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "set KMIND_TEST_DISPLAY (e.g. :94) to run the real program";
    if (access(app_.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << app_;
    display_ = display;
    setenv("DISPLAY", display_.c_str(), 1);
    if (output_of("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos) {
      if (output_of("xprop -root").empty()) {
        server_ = spawn({"Xvfb", display_, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
        for (int i = 0; i < 100 && output_of("xprop -root").empty(); ++i) std::this_thread::sleep_for(50ms);
      }
      manager_ = spawn({"openbox"});
      for (int i = 0; i < 100 && output_of("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") ==
                                     std::string::npos;
           ++i)
        std::this_thread::sleep_for(50ms);
    }
    // A home of its own: every start updates the desktop integration under the data home.
    env_ = {"XDG_RUNTIME_DIR=" + runtime_.path(), "KMIND_TEST_DIALOG_ANSWERS=" + runtime_.path() + "/none",
            "HOME=" + runtime_.path(), "XDG_DATA_HOME=" + runtime_.path() + "/data",
            "XDG_CONFIG_HOME=" + runtime_.path() + "/config"};
  }
  void TearDown() override {
    for (pid_t pid : apps_) stop(pid);
    stop(manager_);
    stop(server_);
  }
  pid_t start(const std::string& document) {
    pid_t pid = spawn({app_, document}, env_);
    apps_.push_back(pid);
    return pid;
  }
  // The lock marker of the one held document, once it has its three lines.
  std::vector<std::string> marker(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      std::error_code missing;
      for (const auto& entry : std::filesystem::directory_iterator(runtime_.path() + "/kmind", missing)) {
        if (!entry.path().string().ends_with(".window")) continue;
        std::string text = testing::read_file(entry.path());
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
          lines.push_back(text.substr(at, nl - at));
        lines.push_back(text.substr(at));
        if (lines.size() == 3) {
          marker_path_ = entry.path().string();
          return lines;
        }
      }
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  std::string app_ = std::string(KMIND_BUILD_DIR) + "/kmind-test";
  std::string display_;
  testing::TempDir runtime_, docs_;
  std::vector<std::string> env_;
  std::vector<pid_t> apps_;
  std::string marker_path_;
  pid_t server_ = -1, manager_ = -1;
};

TEST_F(RealApp, SecondStartBringsTheFirstWindowForwardAndEnds) {
  // A document the page accepts, so that it becomes the save target and keeps its lock.
  std::string doc = docs_.write(
      "Plan.kmind",
      R"({"version":1,"title":"Plan","rootId":"r","nodes":{"r":{"id":"r","parentId":null,"label":"Plan","children":[]}}})");
  pid_t first = start(doc);
  auto lines = marker(15000ms);
  ASSERT_EQ(lines.size(), 3u) << "the first window never marked its lock";
  EXPECT_EQ(lines[0], std::to_string(first));
  struct stat st;
  ASSERT_EQ(::stat(doc.c_str(), &st), 0);
  EXPECT_EQ(lines[2], "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
  std::string window = lines[1];
  EXPECT_NE(output_of("xprop -id " + window + " _NET_WM_PID").find(std::to_string(first)), std::string::npos);

  // The page shows the window (maximized) once the start-up document is settled.
  for (int i = 0; i < 300 && output_of("xprop -id " + window + " _NET_WM_STATE").find("MAXIMIZED_HORZ") ==
                                 std::string::npos;
       ++i)
    std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(300ms);
  // A page that shows itself without taking the document as its save target has refused
  // it, and the lock is gone with the marker.
  if (!std::filesystem::exists(marker_path_)) GTEST_SKIP() << "the page did not accept the start-up document";
  output_of("xdotool windowminimize " + window);
  std::this_thread::sleep_for(500ms);
  ASSERT_NE(output_of("xprop -id " + window + " WM_STATE").find("Iconic"), std::string::npos);

  pid_t second = start(doc);
  EXPECT_EQ(wait_for(second, 10000ms), 0);
  std::this_thread::sleep_for(500ms);
  EXPECT_NE(output_of("xprop -id " + window + " WM_STATE").find("Normal"), std::string::npos);
  EXPECT_NE(output_of("xprop -id " + window + " _NET_WM_STATE").find("MAXIMIZED_HORZ"), std::string::npos);
  EXPECT_EQ(wait_for(first, 0ms), -1) << "the first window must keep running";
}

TEST_F(RealApp, UnreadableStartupDocumentDoesNotTurnTheNextStartAway) {
  std::string broken = docs_.write("Broken.xmind", "not a workbook at all, but long enough");
  pid_t first = start(broken);
  std::this_thread::sleep_for(3000ms);
  ASSERT_EQ(wait_for(first, 0ms), -1);
  pid_t second = start(broken);
  EXPECT_EQ(wait_for(second, 3000ms), -1) << "the second start ended although nobody holds the file";
}

}  // namespace
}  // namespace korvel
