#!/usr/bin/env bash
# Renders the application icon's PNG sizes from org.example.Quillmere.svg with rsvg-convert
# (Debian: librsvg2-bin). Run it once after changing the drawing and commit the PNG files it
# writes next to itself: the install takes them as they are.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "org.example.Quillmere-$size.png" org.example.Quillmere.svg
done
