#!/usr/bin/env bash
# Builds the project (Release, warnings as errors) and runs every test. SENDORA_SANITIZE=1
# builds with ASan and UBSan in build-asan/ instead of build/ (with debug information, so the
# sanitizers' reports name source lines). SENDORA_TSAN=1 builds only the programs the
# end-to-end runs need, under ThreadSanitizer in build-tsan/, and runs only the runs that
# serve printers side by side (--parallel): the place where the program's threads and its
# worker processes meet.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sanitize=${SENDORA_SANITIZE:-0}
if [ "${SENDORA_TSAN:-0}" = 1 ]; then
  build=${BUILD_DIR:-$top/build-tsan}
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENDORA_TSAN=ON \
    -DSENDORA_BUILD_GUI=OFF -DSENDORA_WERROR=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target e2e_programs sample_driver_libraries
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 \
    -R '^e2e\.(Reports\.test_(parallel_|an_interrupt_cancels_every_printer_served_in_parallel)|Retries\.test_(a_printer_that_drops_once|sigterm_during_the_back_off|no_printer_waiting_in_parallel|max_failures))' \
    "$@"
  exit
fi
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
