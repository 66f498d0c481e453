#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (ASan and UBSan) in build-fuzz/ and runs
# each one for DURATION seconds (default 60) on a copy of its seed corpus. Prints, per
# harness, the executions and whether it crashed; exits non-zero when one did (the input is
# kept in build-fuzz/crashes/<harness>/).
#
#   scripts/fuzz.sh [DURATION]
#   FUZZ_HARNESSES="fuzz_ini fuzz_package" scripts/fuzz.sh 600    only these
set -euo pipefail
cd "$(dirname "$0")/.."
duration="${1:-60}"
build="${SENDORA_FUZZ_BUILD:-build-fuzz}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DSENDORA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSENDORA_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz -j"${FUZZ_JOBS:-2}"

harnesses=(${FUZZ_HARNESSES:-$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')})
failed=0
total=0
printf '%-28s %14s  %s\n' harness executions result
for harness in "${harnesses[@]}"; do
  corpus="$build/corpus/$harness"
  crashes="$build/crashes/$harness"
  mkdir -p "$corpus" "$crashes"
  cp -n fuzz/corpus/"$harness"/* "$corpus"/ 2>/dev/null || true
  log="$build/$harness.log"
  status=0
  "$build/bin/$harness" -max_total_time="$duration" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total=$((total + runs))
  if [ "$status" -eq 0 ]; then
    result="ok"
  else
    result="CRASH (status $status, see $log)"
    failed=1
  fi
  printf '%-28s %14s  %s\n' "$harness" "$runs" "$result"
done
printf '%-28s %14s\n' total "$total"
exit "$failed"
