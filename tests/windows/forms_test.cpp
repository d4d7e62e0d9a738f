// The Windows forms that are plain text: built and checked on every system.
#include <gtest/gtest.h>

#include <cctype>

#include "desktop/cleanup_scripts.h"
#include "desktop/windows_registration.h"
#include "platform/command_line.h"

namespace korvel {
namespace {

TEST(WindowsForms, ArgumentQuotingFollowsTheBackslashRules) {
  struct Case {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"a\nb", "\"a\nb\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "a\\b"},                        // backslashes alone need nothing
      {"a b\\", "\"a b\\\\\""},                // doubled before the closing quote
      {"a\\\"b", "\"a\\\\\\\"b\""},            // one backslash and a quote: 2n+1, then the quote
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"\\\\x y\\\\", "\"\\\\x y\\\\\\\\\""},  // inner run kept, final run doubled
  };
  for (const auto& c : cases) EXPECT_EQ(platform::quote_windows_argument(c.argument), c.quoted) << c.argument;

  EXPECT_EQ(platform::windows_command_line("C:\\a b\\p.exe", {"-x", "y z"}), "\"C:\\a b\\p.exe\" -x \"y z\"");
  EXPECT_FALSE(platform::windows_command_line("C:\\a\"b.exe", {}));
  EXPECT_FALSE(platform::windows_command_line("p.exe", {std::string("a\0b", 3)}));
}

TEST(WindowsForms, EnvironmentGetsExactlyOneEntryOfTheVariable) {
  std::vector<std::string> entries = {"=C:=C:\\x", "Path=C:\\w", "kmind_current_exe=old", "KMIND_CURRENT_EXE=dup"};
  EXPECT_EQ(platform::environment_with(entries, "KMIND_CURRENT_EXE", "kmind.exe"),
            (std::vector<std::string>{"=C:=C:\\x", "Path=C:\\w", "KMIND_CURRENT_EXE=kmind.exe"}));
  EXPECT_EQ(platform::environment_with({"Path=x"}, "KMIND_CURRENT_VERSION", "1.0.56"),
            (std::vector<std::string>{"Path=x", "KMIND_CURRENT_VERSION=1.0.56"}));
}

TEST(WindowsForms, RegistryTableNamesTheStableCopyAndTheIcon) {
  auto values = desktop::association_registry_values("C:\\U\\kmind\\kmind.exe", "C:\\U\\kmind\\kmind.ico");
  ASSERT_EQ(values.size(), 22u);
  auto find = [&](const std::string& key, std::optional<std::string> name) -> std::optional<std::string> {
    for (const auto& value : values)
      if (value.key == key && value.name == name) return value.data;
    return std::nullopt;
  };
  const std::string command = "\"C:\\U\\kmind\\kmind.exe\" \"%1\"";
  const std::string icon = "\"C:\\U\\kmind\\kmind.ico\",0";
  EXPECT_EQ(find("Software\\Classes\\.kmind", std::nullopt), "KorvelMindmap.kmind");
  EXPECT_EQ(find("Software\\Classes\\.kvmind", std::nullopt), "KorvelMindmap.kmind");
  EXPECT_EQ(find("Software\\Classes\\.kmind\\OpenWithList\\kmind.exe", std::nullopt), "");
  EXPECT_EQ(find("Software\\Classes\\.kmind\\ShellNew", "NullFile"), "");
  EXPECT_EQ(find("Software\\Classes\\.kmind\\ShellNew", "IconPath"), icon);
  EXPECT_EQ(find("Software\\Classes\\.kvmind\\ShellNew", "NullFile"), std::nullopt);
  EXPECT_EQ(find("Software\\Classes\\KorvelMindmap.kmind", std::nullopt), "kmind 导图");
  EXPECT_EQ(find("Software\\Classes\\KorvelMindmap.kmind\\shell\\open\\command", std::nullopt), command);
  EXPECT_EQ(find("Software\\Classes\\Applications\\kmind.exe\\shell\\open\\command", std::nullopt), command);
  EXPECT_EQ(find("Software\\Classes\\Applications\\kmind.exe", "FriendlyAppName"), "kmind（绿色版）V1.0.56");
  EXPECT_EQ(find("Software\\Korvel\\kmind\\Capabilities\\FileAssociations", ".kvmind"), "KorvelMindmap.kmind");
  EXPECT_EQ(find("Software\\Korvel\\kmind\\Capabilities", "ApplicationDescription"), "Korvel导图可编辑思维导图程序");
  EXPECT_EQ(find("Software\\RegisteredApplications", "kmind"), "Software\\Korvel\\kmind\\Capabilities");
  for (const auto& value : values) EXPECT_EQ(value.key.find(".tqmind"), std::string::npos);

  // A quote in a path cannot end the quoted program early; a name that is not UTF-8
  // falls back to the stable copy's name.
  EXPECT_EQ(desktop::open_command_value("C:\\a\"b\\p.exe"), "\"C:\\a\\\"b\\p.exe\" \"%1\"");
  EXPECT_EQ(desktop::registered_program_name("C:\\x\\kmind（绿色版）V1.0.56.exe"), "kmind（绿色版）V1.0.56.exe");
  EXPECT_EQ(desktop::registered_program_name("C:\\x\\\xff.exe"), "kmind.exe");
  EXPECT_EQ(desktop::registered_program_name("C:\\x\\"), "kmind.exe");
}

// Each registry cmdlet of a script, with what follows it on its line.
std::vector<std::string> cmdlet_uses(std::string_view script) {
  std::vector<std::string> uses;
  for (std::string_view cmdlet : {"Get-ChildItem", "Get-Item", "Get-ItemProperty", "Set-ItemProperty", "Remove-Item",
                                  "Remove-ItemProperty", "Test-Path"}) {
    for (std::size_t at = script.find(cmdlet); at != std::string_view::npos; at = script.find(cmdlet, at + 1)) {
      std::size_t end = at + cmdlet.size();
      // "Get-Item" inside "Get-ItemProperty" is that other cmdlet.
      if (end < script.size() && (std::isalnum(static_cast<unsigned char>(script[end])) || script[end] == '-')) continue;
      uses.emplace_back(script.substr(at, script.find('\n', at) - at));
    }
  }
  return uses;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(WindowsForms, ScriptsUseOnlyTheSafeForms) {
  for (std::string_view script : {desktop::old_installs_script(), desktop::open_with_cleanup_script()}) {
    std::string text(script);
    EXPECT_EQ(text.find("$ErrorActionPreference = 'SilentlyContinue'"), 0u);
    auto uses = cmdlet_uses(script);
    EXPECT_FALSE(uses.empty());
    for (const auto& use : uses) {
      // Key names come from registry data and may hold wildcard characters.
      std::size_t space = use.find(' ');
      EXPECT_EQ(use.compare(space, 14, " -LiteralPath "), 0) << use;
    }
    for (const char* unsafe : {"Invoke-Expression", "iex ", "cmd", "& $", "[version]$", " -Path ", "Start-Process $"})
      EXPECT_EQ(text.find(unsafe), std::string::npos) << unsafe;
  }
  std::string installs(desktop::old_installs_script());
  // A version that does not parse counts as not older; both reads are checked.
  EXPECT_EQ(occurrences(installs, "if (-not [version]::TryParse("), 2u);
  EXPECT_NE(installs.find("Start-Process -FilePath $path -ArgumentList '/S'"), std::string::npos);
  EXPECT_EQ(occurrences(installs, "Start-Process"), 1u);
  // This program's own installs only: by its name as a whole word and by its maker.
  EXPECT_NE(installs.find("'^(Korvel导图|kmind)(\\s|$)'"), std::string::npos);
  EXPECT_NE(installs.find("-notmatch '(?i)korvel'"), std::string::npos);
  for (const char* root : {"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                           "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                           "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"})
    EXPECT_NE(installs.find(root), std::string::npos) << root;

  std::string open_with(desktop::open_with_cleanup_script());
  EXPECT_NE(open_with.find("$env:KMIND_CURRENT_EXE"), std::string::npos);
  EXPECT_NE(installs.find("$env:KMIND_CURRENT_VERSION"), std::string::npos);
  EXPECT_NE(open_with.find("Korvel导图文件"), std::string::npos);
  EXPECT_NE(open_with.find("'^Applications\\\\(.+\\.exe)$'"), std::string::npos);
}

TEST(WindowsForms, PowerShellIsStartedByItsAbsolutePathWithTheScriptAsOneArgument) {
  EXPECT_EQ(desktop::powershell_path("C:\\Windows\\"), "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  auto arguments = desktop::powershell_arguments("Write-Output 1\nWrite-Output \"2\"");
  EXPECT_EQ(arguments, (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
                                                 "Write-Output 1\nWrite-Output \"2\""}));
}

}  // namespace
}  // namespace korvel
