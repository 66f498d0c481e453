#!/usr/bin/env bash
# The main job in one command: builds the project, starts two simulated printers of different
# models on loopback, writes a demo system (spooler, driver registrations, information
# libraries) and a sample Transfer Package holding printer files for both (made with
# lumetta-vpk and signed with a key the demo makes, whose public key it installs as the demo
# system's trusted key), sends the package with `sendora /trn`, which checks the signature
# first, and shows what each printer stored and that a copy changed after signing is refused.
#
# Everything but the build folder lives in one temporary folder, removed at the end (set
# KEEP_DEMO=1 to keep it); every process the script starts is stopped on exit. Run as root, it
# runs sendora as the unprivileged user "nobody": the program refuses to run as root.
#
# With --cups the printers are CUPS queues instead: a private cupsd on loopback (never the
# machine's own), queues added with lpadmin and the sample driver's PPDs, and the sample driver
# installed as a driver package (its install component) into the demo's system root.
set -euo pipefail

cups=0
if [ "${1:-}" = "--cups" ]; then cups=1; fi

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}

echo "== Building into $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target sendora tessaly navrelio lumetta-printer-sim sendora-demo-root \
  lumetta-vpk -j"$(nproc)" >/dev/null
bin=$build/bin
# The system's interpreter when there is one: a version manager's shim can be slow to start.
python=$(command -v /usr/bin/python3 || command -v python3)

demo=$(mktemp -d "${TMPDIR:-/tmp}/sendora-demo.XXXXXX")
chmod 755 "$demo"
sim_pids=()
cleanup() {
  local pid
  for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "${KEEP_DEMO:-0}" = 1 ]; then
    echo "(kept $demo)"
  else
    rm -rf "$demo"
  fi
}
trap cleanup EXIT
if [ "$cups" = 1 ]; then
  # Stopped before the simulators and the folder go.
  stop_cupsd() { "$top/testsupport/private-cupsd.sh" stop "$demo/cupsd" || true; cleanup; }
  trap stop_cupsd EXIT
fi
trap 'exit 130' INT TERM

run_as=()
if [ "$(id -u)" -eq 0 ]; then
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
# Folders the program writes to belong to the user it runs as.
mkdir -p "$demo"/{tmp,run,config,program}
chmod 700 "$demo/run"  # a runtime folder as a session makes it: the instance lock lives there
if [ ${#run_as[@]} -gt 0 ]; then
  chown nobody:nogroup "$demo"/{tmp,run,config}
fi
# The program with its libraries, where that user can reach them.
cp "$bin"/sendora "$bin"/libtessaly.so "$bin"/libnavrelio.so "$bin"/libsendora-platform.so \
  "$bin"/libsendora-cups.so "$demo/program/"

start_printer() {  # NAME PRODUCT-ID: a simulator on a free loopback port
  local name=$1 id=$2
  mkdir -p "$demo/$name"
  "$bin/lumetta-printer-sim" --listen 127.0.0.1:0 --port-file "$demo/$name.port" \
    --product-id "$id" --store "$demo/$name/stored" --link-bps 40000000 \
    >"$demo/$name/sim.log" 2>&1 &
  sim_pids+=($!)
  local i
  for i in $(seq 100); do
    [ -s "$demo/$name.port" ] && return 0
    sleep 0.05
  done
  echo "the printer simulator $name did not start" >&2
  exit 1
}

echo "== Starting two simulated printers on loopback"
start_printer office 0x1234
start_printer store 0x5678
office_port=$(cat "$demo/office.port")
store_port=$(cat "$demo/store.port")
echo "   LS-820 Office   model 0x1234   socket://127.0.0.1:$office_port"
echo "   LS-1100 Store   model 0x5678   socket://127.0.0.1:$store_port"

cups_env=()
if [ "$cups" = 1 ]; then
  echo "== Installing the sample driver package into the demo system root"
  cmake --install "$build" --component sample-driver --prefix "$demo/package" >/dev/null
  mkdir -p "$demo/root/registry/machine.d" "$demo/root/drivers/3"
  find "$demo/package" -path "*registry/machine.d/*.reg" -exec cp {} "$demo/root/registry/machine.d/" \;
  find "$demo/package" -name "VLLMMI01.*" -exec cp {} "$demo/root/drivers/3/" \;
  (cd "$demo/package" && find . -type f | sed 's|^\./|   |' | sort)
  echo "== Starting a private CUPS server on loopback"
  mkdir -p "$demo/cupsd"
  server=$("$top/testsupport/private-cupsd.sh" start "$demo/cupsd")
  ppds=$(find "$demo/package" -name "*.ppd" -printf "%h" -quit)
  CUPS_SERVER=$server lpadmin -p LS-820-Office -v "socket://127.0.0.1:$office_port" \
    -P "$ppds/Velmora-LS-820.ppd" -E 2>/dev/null
  CUPS_SERVER=$server lpadmin -p LS-1100-Store -v "socket://127.0.0.1:$store_port" \
    -P "$ppds/Velmora-LS-1100.ppd" -E 2>/dev/null
  CUPS_SERVER=$server lpstat -v | sed 's/^/   /'
  for queue in LS-820-Office LS-1100-Store; do
    echo "   $queue: $(CUPS_SERVER=$server lpoptions -p "$queue" | grep -o "printer-make-and-model='[^']*'")"
  done
  mkdir -p "$demo/home"
  if [ ${#run_as[@]} -gt 0 ]; then chown nobody:nogroup "$demo/home"; fi
  cups_env=(CUPS_SERVER="$server" SENDORA_SPOOLER=cups)
else
  echo "== Writing the demo system root"
  "$bin/sendora-demo-root" "$demo/root" --library-dir "$bin" \
    --queue "LS-820 Office=Velmora LS-820@socket://127.0.0.1:$office_port" \
    --queue "LS-1100 Store=Velmora LS-1100@socket://127.0.0.1:$store_port" \
    --model "Velmora LS-820=0x1234" --model "Velmora LS-1100=0x5678"
fi

echo "== Building the sample package with lumetta-vpk"
mkdir -p "$demo/files"
"$python" - "$demo/files" <<'EOF'
import struct, sys

def printer_file(model, kind, size, seed):
    header = bytearray(64)
    header[1] = 64                               # header length
    header[2:4] = struct.pack("<H", model)       # model the file is made for
    header[7] = kind                             # 3: sent before the others
    header[16:20] = struct.pack("<I", size)      # data bytes after the header
    return bytes(header) + bytes((seed * 7 + i) % 256 for i in range(size))

for name, content in [
    ("Templates-820.vx3", printer_file(0x1234, 0, 60000, 1)),
    ("Firmware-820.vx3", printer_file(0x1234, 3, 2500000, 2)),
    ("Templates-1100.vx3", printer_file(0x5678, 0, 90000, 3)),
    ("Fonts-1100.vx3", printer_file(0x5678, 1, 400000, 4)),
]:
    with open(sys.argv[1] + "/" + name, "wb") as f:
        f.write(content)
EOF
(cd "$demo/files" && "$bin/lumetta-vpk" create "$demo/Labels.vpk" Templates-820.vx3 \
  Firmware-820.vx3 Templates-1100.vx3 Fonts-1100.vx3 | sed 's/^/   /')
"$bin/lumetta-vpk" inspect "$demo/Labels.vpk" | sed 's/^/   /'

if command -v minisign >/dev/null; then
  echo "== Signing it as its maker, and trusting the maker's key on the demo system"
  minisign -G -W -p "$demo/maker.pub" -s "$demo/maker.key" >/dev/null 2>&1
  minisign -S -s "$demo/maker.key" -m "$demo/Labels.vpk" \
    -t "Velmora sample labels for LS-820 and LS-1100, demo build" >/dev/null 2>&1
  mkdir -p "$demo/root/trusted-keys.d"
  chmod 755 "$demo/root/trusted-keys.d"
  install -m 644 "$demo/maker.pub" "$demo/root/trusted-keys.d/maker.pub"
  echo "   trusted-keys.d/maker.pub: $(head -1 "$demo/maker.pub")"
  SENDORA_SYSTEM_ROOT="$demo/root" "$bin/lumetta-vpk" verify "$demo/Labels.vpk" | sed 's/^/   /'
else
  echo "== (minisign is not installed: the package stays unsigned; scripts/setup.sh installs it)"
fi

home=$demo
if [ "$cups" = 1 ]; then home=$demo/home; fi
echo "== sendora --transfer $demo/Labels.vpk --plan (checks the signature, touches no printer)"
"${run_as[@]}" env -i PATH=/usr/bin:/bin HOME="$home" LANG="${LANG:-C.UTF-8}" "${cups_env[@]}" \
  SENDORA_SYSTEM_ROOT="$demo/root" XDG_CONFIG_HOME="$demo/config" XDG_RUNTIME_DIR="$demo/run" \
  TMPDIR="$demo/tmp" "$demo/program/sendora" --transfer "$demo/Labels.vpk" --plan \
  | sed 's/^/   /'

echo "== sendora /trn $demo/Labels.vpk"
set +e
"${run_as[@]}" env -i PATH=/usr/bin:/bin HOME="$home" LANG="${LANG:-C.UTF-8}" "${cups_env[@]}" \
  ${TERM:+TERM="$TERM"} SENDORA_SYSTEM_ROOT="$demo/root" XDG_CONFIG_HOME="$demo/config" \
  XDG_RUNTIME_DIR="$demo/run" TMPDIR="$demo/tmp" \
  "$demo/program/sendora" /trn "$demo/Labels.vpk"
status=$?
set -e
case $status in
  0) meaning="success" ;;
  1) meaning="no printer usable" ;;
  2) meaning="cancelled" ;;
  3) meaning="package not found" ;;
  4) meaning="package could not be unpacked" ;;
  7) meaning="transfer failed" ;;
  12) meaning="signature missing or not trusted" ;;
  *) meaning="see the message above" ;;
esac
echo "   exit status $status ($meaning)"

echo "== What each printer stored (in the order received)"
"$python" - "$demo" <<'EOF'
import os, struct, sys, zipfile
demo = sys.argv[1]
with zipfile.ZipFile(demo + "/Labels.vpk") as package:
    members = {package.read(n): n for n in package.namelist()}
for name, title in (("office", "LS-820 Office (0x1234)"), ("store", "LS-1100 Store (0x5678)")):
    print("   " + title)
    folder = os.path.join(demo, name, "stored")
    files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if not files:
        print("      nothing")
    for stored in files:
        with open(os.path.join(folder, stored), "rb") as f:
            content = f.read()
        same = members.get(content)
        print("      %s  kind %d  %8d bytes  %s" % (
            stored, content[7] if len(content) > 7 else -1, len(content),
            "= " + same + " byte for byte" if same else "(matches no package member)"))
EOF
if [ -f "$demo/Labels.vpk.minisig" ]; then
  echo "== A copy changed after signing is refused before anything is unpacked"
  (cd "$demo/files" && "$bin/lumetta-vpk" create "$demo/Changed.vpk" Templates-820.vx3 >/dev/null)
  cp "$demo/Labels.vpk.minisig" "$demo/Changed.vpk.minisig"
  set +e
  "${run_as[@]}" env -i PATH=/usr/bin:/bin HOME="$home" LANG="${LANG:-C.UTF-8}" "${cups_env[@]}" \
    SENDORA_SYSTEM_ROOT="$demo/root" XDG_CONFIG_HOME="$demo/config" XDG_RUNTIME_DIR="$demo/run" \
    TMPDIR="$demo/tmp" "$demo/program/sendora" /trn "$demo/Changed.vpk" 2>&1 | sed 's/^/   /'
  refused=${PIPESTATUS[0]}
  set -e
  echo "   exit status $refused (signature missing or not trusted)"
fi
exit "$status"
