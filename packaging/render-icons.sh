#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the application icon's PNG sizes from its SVG into the hicolor layout that
# `cmake --install` copies. Run it after changing the SVG and commit the PNGs with it.
# Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/icons/hicolor"

name=org.lentara.Lentara
svg=scalable/apps/$name.svg
for size in 16 32 48 64 128 256; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" --format png "$svg" \
    --output "${size}x${size}/apps/$name.png"
done
echo "Rendered $PWD/*/apps/$name.png"
