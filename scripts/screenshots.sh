#!/usr/bin/env bash
# Renders every dialog and message box of Sendora in English and Japanese to
# docs/screenshots/<name>-<en|ja>.png, from real windows on a virtual X display (Xvfb).
# BUILD_DIR chooses the build folder (default build/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
out=$top/docs/screenshots
if ! command -v xvfb-run >/dev/null; then
  echo "screenshots.sh: xvfb-run is missing; run scripts/setup.sh first" >&2
  exit 1
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target dialogs_screenshots
mkdir -p "$out"
for lang in en ja; do
  locale=C.UTF-8
  [ "$lang" = ja ] && locale=ja_JP.UTF-8
  # No window manager runs on the virtual display, so the pictures show the client areas.
  env -u QT_QPA_PLATFORM LANG=$locale LC_ALL= \
    xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    "$build/bin/dialogs_screenshots" "$out" "$lang"
done
echo "screenshots.sh: pictures in $out"
