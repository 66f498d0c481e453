#!/usr/bin/env bash
# A private CUPS server on a free loopback port, with all its configuration, state, spool and
# logs in one folder: never the machine's own cupsd. Used by the tests, the CUPS end-to-end
# runs and `scripts/demo.sh --cups`.
#
#   private-cupsd.sh start DIR   writes DIR/{conf,state,cache,spool,log}, starts cupsd in the
#                                foreground in the background, waits until it answers and
#                                prints the server name (127.0.0.1:PORT) for CUPS_SERVER
#   private-cupsd.sh stop DIR    stops that cupsd and waits for it
#
# cupsd must run as root (it runs its helpers as the user lp); as another user `start` exits
# with status 77 and says why, so callers can skip with that reason.
set -euo pipefail
action=${1:-}
dir=${2:-}
if [ -z "$action" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)

if [ "$action" = stop ]; then
  if [ -s "$dir/cupsd.pid" ]; then
    pid=$(cat "$dir/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/cupsd.pid"
  fi
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "a private cupsd needs root here (it runs its helpers as the user lp)" >&2
  exit 77
fi
if [ ! -x "$cupsd" ]; then
  echo "cupsd is not installed (package cups-daemon)" >&2
  exit 77
fi

dir=$(cd "$dir" && pwd)
mkdir -p "$dir"/{conf,state,cache,spool,log}
# The helpers run as lp and must reach the spool and cache.
chmod 755 "$dir" "$dir"/{conf,state,cache,spool,log}
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$dir/conf/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
LogLevel warn
AccessLogLevel all
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
StateDir $dir/state
CacheDir $dir/cache
RequestRoot $dir/spool
TempDir $dir/spool
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FileDevice Yes
User lp
Group lp
CONF
"$cupsd" -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" \
  </dev/null >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"
# A few seconds for a test's handful of queues; a benchmark with many PPD queues may allow more
# (cupsd builds each PPD's cache before it listens).
waited=0
limit=$(( ${PRIVATE_CUPSD_WAIT_SECONDS:-10} * 20 ))
while [ "$waited" -lt "$limit" ]; do
  waited=$((waited + 1))
  # lpstat -r ends with 0 either way; its words tell.
  if CUPS_SERVER=127.0.0.1:$port LC_ALL=C lpstat -r 2>/dev/null | grep -q "^scheduler is running"; then
    echo "127.0.0.1:$port"
    exit 0
  fi
  if ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then break; fi
  sleep 0.05
done
echo "cupsd did not start:" >&2
cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
"$0" stop "$dir"
exit 1
