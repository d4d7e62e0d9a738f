/*
 * Holds two PowerShell scripts that clear traces of other copies of the program from the Windows
 * registry, and builds the path and arguments to run them with. The script texts are fixed and
 * nothing is pasted into them: each reads its one input from an environment variable, which has to
 * be set for the PowerShell process before it starts. The variable names are spelled out in the
 * scripts as well as in the header's constants, so both must change together. A failure on one
 * entry does not stop the rest.
 */
#include "desktop/cleanup_scripts.h"

namespace korvel::desktop {
namespace {

// Each entry is handled inside try/catch: with errors silenced, a failed assignment would
// otherwise leave the previous entry's value in the variable.
constexpr std::string_view kOldInstalls = R"PS($ErrorActionPreference = 'SilentlyContinue'
$current = $null
if (-not [version]::TryParse([string]$env:KMIND_CURRENT_VERSION, [ref]$current)) { exit 0 }
$roots = @(
  'Registry::HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall',
  'Registry::HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall',
  'Registry::HKEY_LOCAL_MACHINE\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall'
)
foreach ($root in $roots) {
  if (-not (Test-Path -LiteralPath $root)) { continue }
  foreach ($entry in @(Get-ChildItem -LiteralPath $root)) {
    try {
      $values = Get-ItemProperty -LiteralPath $entry.PSPath
      $name = [string]$values.DisplayName
      $publisher = [string]$values.Publisher
      $version = [string]$values.DisplayVersion
      $command = [string]$values.UninstallString
      # This program's own installs only: its name, then a space or nothing; its maker.
      if ($name -notmatch '^(Korvel导图|kmind)(\s|$)') { continue }
      if ($publisher -notmatch '(?i)korvel') { continue }
      # A version that does not read as one is not older.
      $candidate = $null
      if (-not [version]::TryParse($version, [ref]$candidate)) { continue }
      if ($candidate -ge $current) { continue }
      $command = $command.Trim()
      if ($command.Length -eq 0) { continue }
      if ($command.StartsWith('"')) {
        $rest = $command.Substring(1)
        $end = $rest.IndexOf('"')
        if ($end -ge 0) { $path = $rest.Substring(0, $end) } else { $path = $rest }
      } else {
        $path = ($command -split '\s+', 2)[0]
      }
      if ([System.IO.Path]::GetFileName($path) -ine 'uninstall.exe') { continue }
      if (-not (Test-Path -LiteralPath $path -PathType Leaf)) { continue }
      Start-Process -FilePath $path -ArgumentList '/S' -WindowStyle Hidden -Wait
    } catch {
      continue
    }
  }
}
)PS";

constexpr std::string_view kOpenWith = R"PS($ErrorActionPreference = 'SilentlyContinue'
$current = [string]$env:KMIND_CURRENT_EXE
function Test-OwnName([string]$name) {
  if ([string]::IsNullOrWhiteSpace($name)) { return $false }
  $lower = $name.ToLowerInvariant()
  if ($lower -eq 'korvel-mindmap.exe') { return $true }
  if (-not $lower.EndsWith('.exe', [StringComparison]::Ordinal)) { return $false }
  return $lower.StartsWith('kmind', [StringComparison]::Ordinal) -or $name.StartsWith('Korvel导图', [StringComparison]::Ordinal)
}
function Test-Stale([string]$name) {
  return (Test-OwnName $name) -and ($name -ine $current)
}
$applications = 'Registry::HKEY_CURRENT_USER\Software\Classes\Applications'
if (Test-Path -LiteralPath $applications) {
  foreach ($entry in @(Get-ChildItem -LiteralPath $applications)) {
    try {
      if (Test-Stale $entry.PSChildName) { Remove-Item -LiteralPath $entry.PSPath -Recurse -Force }
    } catch {
      continue
    }
  }
}
foreach ($extension in @('.kmind', '.kvmind')) {
  $base = 'Registry::HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\FileExts\' + $extension
  $list = $base + '\OpenWithList'
  if (Test-Path -LiteralPath $list) {
    try {
      $key = Get-Item -LiteralPath $list
      foreach ($value in @($key.GetValueNames())) {
        if ($value -match '^[a-z]$' -and (Test-Stale ([string]$key.GetValue($value)))) {
          Remove-ItemProperty -LiteralPath $list -Name $value
        }
      }
      $key = Get-Item -LiteralPath $list
      $order = [string]$key.GetValue('MRUList')
      if ($order.Length -gt 0) {
        $left = @($key.GetValueNames())
        $kept = -join @($order.ToCharArray() | Where-Object { $left -contains [string]$_ })
        Set-ItemProperty -LiteralPath $list -Name 'MRUList' -Value ([string]$kept)
      }
    } catch {
    }
  }
  $choice = $base + '\UserChoice'
  if (Test-Path -LiteralPath $choice) {
    try {
      $progId = [string](Get-ItemProperty -LiteralPath $choice).ProgId
      $stale = $progId -ieq 'Korvel导图文件'
      if (-not $stale -and $progId -match '^Applications\\(.+\.exe)$') { $stale = Test-Stale $Matches[1] }
      if ($stale) { Remove-Item -LiteralPath $choice -Recurse -Force }
    } catch {
    }
  }
}
$old = 'Registry::HKEY_CURRENT_USER\Software\Classes\Korvel导图文件'
if (Test-Path -LiteralPath $old) { Remove-Item -LiteralPath $old -Recurse -Force }
)PS";

}  // namespace

// Versions are compared as numbers, so 1.9.0 is older than 1.10.0; an equal one is left alone.
// Without a readable current version the script exits at once. Of the registered uninstall command
// only the program path is used, run with /S, one uninstaller at a time.
std::string_view old_installs_script() { return kOldInstalls; }
std::string_view open_with_cleanup_script() { return kOpenWith; }

// -Command has to come last, because PowerShell takes all that follows it as the command. The
// script contains double quotes and line breaks, which must survive when the list is made into a
// command line.
std::vector<std::string> powershell_arguments(std::string_view script) {
  return {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", std::string(script)};
}

std::string powershell_path(std::string_view system_root) {
  // Trailing separators are dropped so that "C:\Windows\" and "C:\Windows" give the same path.
  std::string root(system_root);
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
}

}  // namespace korvel::desktop
