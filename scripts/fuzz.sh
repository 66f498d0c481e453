#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (ASan and UBSan) in build-fuzz/ and runs
# each one for DURATION seconds (default 60) on a copy of its seed corpus, as many at once as
# there are processors. Prints, per harness, the executions and whether it crashed; exits
# non-zero when one did (the input is kept in build-fuzz/crashes/<harness>/).
#
#   scripts/fuzz.sh [DURATION]
#   FUZZ_HARNESSES="fuzz_ini fuzz_package" scripts/fuzz.sh 600    only these
#   FUZZ_SEED=1 scripts/fuzz.sh 30     the same inputs in the same order on every machine
#                                      (CI's setting); without it every run explores anew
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
cmake --build "$build" --target fuzz -j"${FUZZ_JOBS:-$(nproc)}"

harnesses=(${FUZZ_HARNESSES:-$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')})
# The harnesses are independent (a corpus, a crash folder and a log each), so as many run at
# once as there are processors (FUZZ_PARALLEL sets it): the run takes DURATION seconds per
# round instead of per harness.
parallel="${FUZZ_PARALLEL:-$(nproc)}"
run_one() {
  local harness=$1 corpus="$build/corpus/$1" crashes="$build/crashes/$1"
  mkdir -p "$corpus" "$crashes"
  cp -n fuzz/corpus/"$harness"/* "$corpus"/ 2>/dev/null || true
  local status=0
  "$build/bin/$harness" -seed="${FUZZ_SEED:-0}" -max_total_time="$duration" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" \
    >"$build/$harness.log" 2>&1 || status=$?
  echo "$status" >"$build/$harness.status"
}
running=0
for harness in "${harnesses[@]}"; do
  rm -f "$build/$harness.status"
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$harness" &
  running=$((running + 1))
done
wait || true

failed=0
total=0
printf '%-28s %14s  %s\n' harness executions result
for harness in "${harnesses[@]}"; do
  log="$build/$harness.log"
  status=$(cat "$build/$harness.status" 2>/dev/null || echo "not run")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null | tail -1)
  runs=${runs:-0}
  total=$((total + runs))
  if [ "$status" = 0 ]; then
    result="ok"
  else
    result="CRASH (status $status, see $log)"
    failed=1
  fi
  printf '%-28s %14s  %s\n' "$harness" "$runs" "$result"
done
printf '%-28s %14s\n' total "$total"
exit "$failed"
