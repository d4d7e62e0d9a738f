// The test program only: nothing is ever opened. Each request is appended to the file that
// KMIND_TEST_OPEN_LOG names, one line "file<TAB>path" or "uri<TAB>address"; when the file
// KMIND_TEST_OPEN_FAIL names exists, requests fail as if no program were associated.
#include <cstdlib>
#include <fstream>

#include "platform/desktop_services.h"

namespace korvel::platform {
namespace {

class RecordingOpener final : public SystemOpener {
 public:
  RecordingOpener(std::string log, std::string fail) : log_(std::move(log)), fail_(std::move(fail)) {}
  Status open_file(const std::string& path) override { return record("file", path); }
  Status open_uri(const std::string& uri) override { return record("uri", uri); }

 private:
  Status record(const char* kind, const std::string& target) {
    if (!log_.empty()) {
      std::ofstream out(log_, std::ios::app);
      out << kind << "\t" << target << "\n";
    }
    if (log_.empty() || (!fail_.empty() && std::ifstream(fail_).good())) return Error{"nothing opens in tests"};
    return ok_status();
  }

  std::string log_;
  std::string fail_;
};

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::unique_ptr<SystemOpener> make_system_opener() {
  return std::make_unique<RecordingOpener>(env("KMIND_TEST_OPEN_LOG"), env("KMIND_TEST_OPEN_FAIL"));
}

}  // namespace korvel::platform
