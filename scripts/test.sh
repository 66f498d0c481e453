#!/usr/bin/env bash
# Builds the project (Release, warnings as errors) and runs every test. SENDORA_SANITIZE=1
# builds with ASan and UBSan in build-asan/ instead of build/ (with debug information, so the
# sanitizers' reports name source lines).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sanitize=${SENDORA_SANITIZE:-0}
if [ "$sanitize" = 1 ]; then
  build=${BUILD_DIR:-$top/build-asan}
  type=RelWithDebInfo
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  san=ON
else
  build=${BUILD_DIR:-$top/build}
  type=Release
  san=OFF
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=$type -DSENDORA_SANITIZE=$san \
  -DSENDORA_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 "$@"
