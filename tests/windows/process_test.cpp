/*
 * Starts the test program a second time as a hidden child that writes the arguments it received to
 * a file, then compares that file with what was sent. The remaining tests cover the lookup of
 * system programs and the error text when the shell cannot open a target.
 */
#include <gtest/gtest.h>

#include "support.h"  // windows.h, before shellapi.h

#include <shellapi.h>

#include "lock_child.h"

namespace korvel {
namespace testing {

// Child side of the echo: argument 1 is the flag, 2 the output file, and the rest are echoed. Exit
// code 2 means the command line was unusable, 3 that the file could not be written. The wide
// command line is parsed again because main's narrow argv can lose characters outside the ANSI
// code page.
int echo_arguments() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!argv || count < 3) return 2;
  std::string out;
  // The separator follows each argument, so an empty one still shows up as a bare "\n--\n".
  for (int i = 3; i < count; ++i) out += win::narrow(argv[i]) + "\n--\n";
  out += platform::environment_value("KMIND_CURRENT_EXE").value_or("<unset>");
  // Copied out before LocalFree, which releases the strings together with the array.
  std::string file = win::narrow(argv[2]);
  ::LocalFree(argv);
  win::WindowsFileSystem files;
  return files.write_plain(file, out) ? 0 : 3;
}

namespace {

TEST(WindowsProcesses, HiddenStartCarriesEveryArgumentAndTheOneVariable) {
  WinTempDir dir;
  std::string out = dir / "echo.txt";
  std::string program = platform::running_program_path().value();
  std::vector<std::string> arguments = {
      "-NoProfile", "", "a script\r\nwith \"quotes\" and 'single' ones", "ends in \\", "\\\\server\\share\\",
      "中文 参数", "%PATH%"};
  std::vector<std::string> args = {kEchoFlag, out};
  args.insert(args.end(), arguments.begin(), arguments.end());
  ASSERT_TRUE(win::run_hidden_and_wait(program, args, "KMIND_CURRENT_EXE", "kmind.exe"));
  std::string expected;
  for (const auto& argument : arguments) expected += argument + "\n--\n";
  EXPECT_EQ(read_file(out), expected + "kmind.exe");
  // Without the variable the child sees the program's own environment only.
  ASSERT_TRUE(win::run_hidden_and_wait(program, {kEchoFlag, out}));
  // No extra arguments were passed, so the loop in echo_arguments adds nothing and the variable's
  // value is the whole file.
  EXPECT_EQ(read_file(out), "<unset>");

  // System error 2 is ERROR_FILE_NOT_FOUND.
  Status missing = win::run_hidden_and_wait(dir / "missing.exe", {});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

TEST(WindowsProcesses, SystemProgramsComeOnlyFromTheWindowsFolder) {
  win::WindowsDesktopSystem system;
  auto folder = win::windows_folder();
  ASSERT_TRUE(folder);
  auto found = system.find_system_program("cmd.exe");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, *folder + "\\System32\\cmd.exe");
  for (const char* name : {"..\\cmd.exe", "C:\\x.exe", "no-such-program.exe"})
    EXPECT_FALSE(system.find_system_program(name)) << name;
}

TEST(WindowsShell, OpeningWhatNothingCanOpenFailsWithTheTarget) {
  WinTempDir dir;
  std::string target = dir / "missing.kmind-nothing";
  Status opened = win::shell_open(target);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "系统没有可打开此文件的关联程序: " + target);
  win::notify_associations_changed();  // nothing to observe; it must simply return
  win::WindowsSystemOpener opener;
  Status through_opener = opener.open_file(target);
  ASSERT_FALSE(through_opener);
  EXPECT_EQ(through_opener.error(), opened.error());
}

}  // namespace
}  // namespace testing
}  // namespace korvel
