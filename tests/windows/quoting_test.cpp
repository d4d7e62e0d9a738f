/*
 * Builds command lines with windows_command_line and has CommandLineToArgvW split them again, so
 * the quoting is judged by the system's parser and not by a second copy of its rules. Each test
 * expects the program path first, then the arguments unchanged.
 */
#include <gtest/gtest.h>

#include "support.h"  // windows.h, before shellapi.h

#include <shellapi.h>

#include "platform/command_line.h"

namespace korvel {
namespace {

namespace win = platform::windows;

// What the system's own parser reads back from a command line.
std::vector<std::string> split_by_system(const std::string& line) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(win::widen(line).c_str(), &count);
  std::vector<std::string> out;
  // If parsing fails, argv is null and the result stays empty, which no expectation here matches.
  for (int i = 0; argv && i < count; ++i) out.push_back(win::narrow(argv[i]));
  ::LocalFree(argv);
  return out;
}

TEST(WindowsCommandLine, TheSystemReadsEveryArgumentBackUnchanged) {
  // Backslashes are special to the parser only in front of a quote: n of them plus a literal quote
  // must be written as 2n+1 backslashes and the quote. The argument of three backslashes and a
  // quote therefore needs seven.
  const std::vector<std::string> arguments = {
      "plain", "", " ", "two words", "tab\there", "line\nbreak\r\nend", "say \"hi\"", "\"", "\"\"",
      "trailing\\", "trailing\\\\", "C:\\Program Files\\", "\\\\server\\share\\", "a\\\"b", "a\\\\\"b",
      "\\\\\\\"", "%1", "-Command", "中文 路径\\", "$env:KMIND_CURRENT_EXE -ine 'x'"};
  std::string program = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
  auto line = platform::windows_command_line(program, arguments);
  ASSERT_TRUE(line);
  std::vector<std::string> expected = {program};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(split_by_system(*line), expected);
  // The program's path is read without backslash escapes, spaces and all.
  EXPECT_EQ(split_by_system(*platform::windows_command_line("C:\\Program Files\\kmind\\", {"x"})),
            (std::vector<std::string>{"C:\\Program Files\\kmind\\", "x"}));
}

TEST(WindowsCommandLine, AWholeScriptIsOneArgument) {
  // The final backslash would escape the closing quote if it were not doubled.
  std::string script = "$a = \"x\"\r\nif ($a -eq 'x') { Write-Output \"\\\"ok\\\"\" }\n\\\\end\\";
  auto line = platform::windows_command_line("C:\\p.exe", {"-Command", script});
  ASSERT_TRUE(line);
  EXPECT_EQ(split_by_system(*line), (std::vector<std::string>{"C:\\p.exe", "-Command", script}));
}

}  // namespace
}  // namespace korvel
