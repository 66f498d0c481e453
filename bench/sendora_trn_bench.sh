#!/usr/bin/env bash
# Whole runs of `sendora --transfer` beside a process that only loads Tessaly and sends the
# same files, and --parallel against one printer: every figure a ratio beside its goal (see
# sendora_trn_bench.py). Usage: bench/sendora_trn_bench.sh [--runs N] [--only 1,2,3,4]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
cmake --build "$build" --target sendora tessaly navrelio lumetta-printer-sim sendora-demo-root \
  tessaly_send -j"$(nproc)" >/dev/null
exec "$(command -v /usr/bin/python3 || command -v python3)" "$top/bench/sendora_trn_bench.py" \
  --bin "$build/bin" "$@"
