// The test program only: when KMIND_TEST_DIALOG_ANSWERS names a file, dialogs are answered
// from it, one line per dialog, so that automated tests can open and save documents.
// A line holds a path, "cancel", or for a replace question "yes" or "no". Each answer is
// taken off the top of the file, so a test may append answers while the program runs.
// Every dialog is also logged to KMIND_TEST_DIALOG_LOG when it is set.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/desktop_services.h"
#include "platform/gtk/native_services.h"

namespace korvel::platform {
namespace {

class ScriptedFileDialogs final : public FileDialogs {
 public:
  ScriptedFileDialogs(std::string answers, std::string log) : answers_(std::move(answers)), log_(std::move(log)) {}

  std::optional<std::string> open_file(Window&, const FileDialogOptions& options) override {
    return path_answer("open", options);
  }
  std::optional<std::string> save_file(Window&, const FileDialogOptions& options) override {
    return path_answer("save", options);
  }
  bool confirm_replace(Window&, const std::string& path) override {
    write_log("replace\t" + path);
    return next_line() == "yes";
  }

 private:
  std::optional<std::string> path_answer(const char* kind, const FileDialogOptions& options) {
    write_log(std::string(kind) + "\t" + options.title + "\t" + options.default_name + "\t" +
              (options.start_on_desktop ? "desktop" : "-"));
    std::string line = next_line();
    if (line.empty() || line == "cancel") return std::nullopt;
    return line;
  }

  std::string next_line() {
    std::ifstream in(answers_);
    std::stringstream rest;
    std::string first;
    if (!std::getline(in, first)) return "";
    rest << in.rdbuf();
    in.close();
    std::ofstream out(answers_, std::ios::trunc);
    out << rest.str();
    return first;
  }

  void write_log(const std::string& line) {
    if (log_.empty()) return;
    std::ofstream out(log_, std::ios::app);
    out << line << "\n";
  }

  std::string answers_;
  std::string log_;
};

}  // namespace

std::unique_ptr<FileDialogs> make_file_dialogs() {
  const char* answers = std::getenv("KMIND_TEST_DIALOG_ANSWERS");
  const char* log = std::getenv("KMIND_TEST_DIALOG_LOG");
  if (answers && *answers) return std::make_unique<ScriptedFileDialogs>(answers, log ? log : "");
  return std::make_unique<gtk::GtkFileDialogs>();
}

}  // namespace korvel::platform
