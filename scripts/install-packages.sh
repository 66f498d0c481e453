#!/usr/bin/env bash
# Builds the Debian packages into build/debs/ (BUILD_DIR chooses another build folder) and
# installs them with apt: the program, its dialogs and the sample driver, whose PPDs
# "Adding a label printer" in the README uses. A user who is not root is asked through sudo.
#   install-packages.sh [--no-install]   only build the packages
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -rf "$build/debs"
(cd "$build" && cpack -G DEB -B "$build/debs" >/dev/null)
rm -rf "$build/debs/_CPack_Packages"
ls "$build"/debs/*.deb
[ "${1:-}" = --no-install ] && exit 0
. "$top/scripts/as-root.sh"
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "$build"/debs/*.deb
