#!/usr/bin/env bash
# Installs every Debian package the project needs, only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-scxml-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools
  libboost-dev libexempi-dev libexiv2-dev libtiff-dev libjpeg62-turbo-dev liblcms2-dev
  libgtest-dev libgmock-dev libbenchmark-dev xdg-utils
  clang libclang-rt-14-dev
  # The font the build lays the manual out in.
  fonts-dejavu-core
  # Tests only: the whole program driven under Xvfb, the installed desktop entry checked, metadata compared.
  xvfb xauth xdotool desktop-file-utils libimage-exiftool-perl
  # Tests only: the manual's pages and text read back.
  poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
