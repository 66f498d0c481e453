#!/usr/bin/env bash
# Every speed figure of the project in one run, each printed beside its goal by its own
# benchmark: the wire and the simulator (tessaly_bench), whole runs of the program and
# --parallel (sendora_trn_bench.sh), start-up with 1 and 1,000 queues (startup_bench.py; its
# CUPS cases need root for the private cupsd and are left out otherwise), the signature
# check of a package (signature_bench), unpacking beside a plain libzip loop (unpack_bench)
# and reading spooler.json (description_bench).
#
#   bench/all.sh            builds what it needs in $BUILD_DIR (default build/) first
#   RUNS=9 bench/all.sh     more runs per side everywhere
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
export BUILD_DIR="$build"
runs=(${RUNS:+--runs "$RUNS"})

cmake --build "$build" -j"$(nproc)" >/dev/null

echo "### Wire, emulated link and simulator (tessaly_bench)"
"$build/bin/tessaly_bench" "${runs[@]}"
echo
echo "### Whole runs and --parallel (sendora_trn_bench.sh)"
"$top/bench/sendora_trn_bench.sh" "${runs[@]}"
echo
echo "### Start-up with many queues (startup_bench.py)"
backends=described,cups
if [ "$(id -u)" -ne 0 ]; then
  echo "(not root: no private cupsd, the CUPS cases are left out)"
  backends=described
fi
python3 "$top/bench/startup_bench.py" --backends "$backends" "${runs[@]}"
echo
echo "### A fleet behind a large CUPS server (fleet_bench.py)"
if [ "$(id -u)" -eq 0 ]; then
  python3 "$top/bench/fleet_bench.py" "${runs[@]}"
else
  echo "(not root: no private cupsd, left out)"
fi
echo
echo "### Unpacking (unpack_bench)"
"$build/bin/unpack_bench" "${runs[@]}"
echo
echo "### Signature check (signature_bench)"
"$build/bin/signature_bench" "${runs[@]}"
echo
echo "### Reading spooler.json (description_bench)"
"$build/bin/description_bench" "${runs[@]}"
