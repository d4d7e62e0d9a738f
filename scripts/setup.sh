#!/usr/bin/env bash
# Installs what this project needs on Debian 12 and nothing that is already there:
# what building and running the editor needs, and with --tests also the test tools
# (the checkers of exported files, the browsers, the Windows cross build) and the npm
# packages of the page tests.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=false
[ "${1:-}" = "--tests" ] && tests=true

# Building and running: the compiler and libraries, the programs the desktop integration
# runs, and the fonts topics are drawn in (Chinese text and colour emoji).
packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev nlohmann-json3-dev zlib1g-dev libidn2-dev
  libjpeg62-turbo-dev
  shared-mime-info desktop-file-utils
  fonts-noto-cjk fonts-noto-color-emoji
)
if $tests; then
  packages+=(
    libgtest-dev clang libclang-rt-14-dev
    xvfb xauth openbox xdotool x11-utils x11-xkb-utils imagemagick
    ibus ibus-libpinyin ibus-gtk3 dbus-daemon
    chromium webkit2gtk-driver libglib2.0-bin
    libxml2-utils librsvg2-bin pngcheck jpeginfo qpdf poppler-utils unzip
    python3-docx python3-openpyxl libreoffice-writer-nogui libreoffice-calc-nogui
    mingw-w64 wine wine64
  )
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

$tests || exit 0
# npm packages from the lock file, again only when it changed.
stamp=node_modules/.package-lock.sha
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  echo "$want" > "$stamp"
fi
