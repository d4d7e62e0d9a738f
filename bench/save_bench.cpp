// The native side of bench/save.bench.js: write_file_atomically of N bytes against a plain
// write + fsync of the same bytes. Prints {"atomic": ms, "raw": ms} (medians).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "documents/atomic_write.h"
#include "platform/posix/posix.h"

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename F>
double timed(F&& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PATH BYTES RUNS\n", argv[0]);
    return 2;
  }
  std::string path = argv[1];
  std::string raw_path = path + ".raw";
  std::string content(std::stoull(argv[2]), 'x');
  for (std::size_t i = 0; i < content.size(); i += 97) content[i] = '\n';
  int runs = std::stoi(argv[3]);
  korvel::platform::posix::PosixFileSystem files;
  std::vector<double> atomic, raw;
  // A pause after each write: the atomic write leaves the freeing of the file it replaced
  // to a thread of its own, which must not fall into the next measurement.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  for (int i = 0; i < runs; ++i) {
    atomic.push_back(timed([&] {
      if (!korvel::write_file_atomically(files, path, std::string_view(content))) std::abort();
    }));
    settle();
    raw.push_back(timed([&] {
      int fd = ::open(raw_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      for (std::size_t done = 0; done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
      }
      ::fsync(fd);
      ::close(fd);
    }));
    settle();
  }
  ::unlink(path.c_str());
  ::unlink(raw_path.c_str());
  std::printf("{\"atomic\":%.1f,\"raw\":%.1f}\n", median(atomic), median(raw));
  return 0;
}
