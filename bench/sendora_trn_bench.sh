#!/usr/bin/env bash
# Wall time and peak memory of `sendora /trn` sending a package with one large printer file to
# one simulated printer, beside the time Tessaly alone takes for the same file
# (tessaly_bench --only tessaly). Usage: bench/sendora_trn_bench.sh [SIZE_MIB] (64 by default);
# LINK_BPS=12000000 makes the simulator emulate a link of that speed for both runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
size_mib=${1:-64}
link_bps=${LINK_BPS:-}
link=()
[ -n "$link_bps" ] && link=(--link-bps "$link_bps")
bin=$build/bin
cmake --build "$build" --target sendora tessaly navrelio lumetta-printer-sim sendora-demo-root \
  tessaly_bench -j"$(nproc)" >/dev/null
python=$(command -v /usr/bin/python3 || command -v python3)

work=$(mktemp -d "${TMPDIR:-/tmp}/sendora-bench.XXXXXX")
chmod 755 "$work"
sim=""
cleanup() {
  [ -n "$sim" ] && { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

run_as=()
if [ "$(id -u)" -eq 0 ]; then run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --); fi
mkdir -p "$work"/{tmp,run,config,program,store}
[ ${#run_as[@]} -gt 0 ] && chown nobody:nogroup "$work"/{tmp,run,config}
cp "$bin"/sendora "$bin"/libtessaly.so "$bin"/libnavrelio.so "$work/program/"

"$bin/lumetta-printer-sim" --listen 127.0.0.1:0 --port-file "$work/port" --product-id 0x1234 --window 65536 \
  "${link[@]}" --store "$work/store" >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
"$bin/sendora-demo-root" "$work/root" --library-dir "$bin" \
  --queue "LS-820 Bench=Velmora LS-820@socket://127.0.0.1:$(cat "$work/port")" \
  --model "Velmora LS-820=0x1234" >/dev/null

"$python" - "$work/Big.vpk" "$size_mib" <<'PY'
import struct, sys, zipfile
size = int(sys.argv[2]) * 1024 * 1024
header = bytearray(64)
header[1] = 64
header[2:4] = struct.pack("<H", 0x1234)
header[16:20] = struct.pack("<I", size)
data = bytes(range(256)) * (size // 256)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as package:
    package.writestr("Big.vx3", bytes(header) + data)
PY

# Peak resident memory of the child and its wall time, measured around the run.
"$python" - "$work" "${run_as[@]}" <<'PY'
import os, resource, subprocess, sys, time
work, run_as = sys.argv[1], sys.argv[2:]
env = {"PATH": "/usr/bin:/bin", "HOME": work, "LANG": "C.UTF-8",
       "SENDORA_SYSTEM_ROOT": work + "/root", "XDG_CONFIG_HOME": work + "/config",
       "XDG_RUNTIME_DIR": work + "/run", "TMPDIR": work + "/tmp"}
start = time.monotonic()
status = subprocess.call(run_as + os.environ.get("BENCH_WRAP", "").split() + [work + "/program/sendora", "/trn", work + "/Big.vpk"], env=env)
wall = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
print("sendora /trn: exit %d, wall %.2f s, peak memory %.1f MiB" % (status, wall, peak))
PY
echo "Tessaly alone, same size:"
if [ -n "$link_bps" ]; then
  "$bin/tessaly_bench" --only tessaly --size-mib 1 --runs 1 --window 65536 \
    --link-bps "$link_bps" --link-size-mib "$size_mib"
else
  "$bin/tessaly_bench" --only tessaly --size-mib "$size_mib" --runs 3 --window 65536 --no-link
fi
