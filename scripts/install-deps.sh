#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package that building, running and testing Lentara needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  clang libclang-rt-14-dev clang-format lld
  # toolkit
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev libqt6svg6 qt6-image-formats-plugins
  # media
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libsdl2-dev libpulse-dev libsoundtouch-dev librubberband-dev
  # beat analysis
  libqm-dsp-dev
  # settings database
  libsqlite3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # beat analysis tests: songs rendered from MIDI, spoken text; the comparison tool and scorer
  fluidsynth fluid-soundfont-gm espeak-ng libaubio-dev python3-mir-eval
  # a private session bus for the media-player interface tests
  dbus-daemon dbus-bin
  # the note view's end-to-end test reads the window as assistive technology does
  at-spi2-core python3-pyatspi
  # end-to-end tests: a real sound server, test recordings, the settings database
  pulseaudio pulseaudio-utils sox sqlite3 python3 python3-numpy
  # headless display, screenshots, fonts, icons
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core adwaita-icon-theme
  # packaging: the .deb, its checks, the icon renderer
  dpkg-dev file desktop-file-utils appstream shared-mime-info libxml2-utils librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
