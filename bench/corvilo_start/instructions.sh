#!/bin/bash
# Counts the instructions Corvilo and the minimal program execute from exec until they answer
# cvlIsReadyForInvocation (callgrind; every thread), in the setting of corvilo_start_bench: a
# temporary root, a private bus for session and system bus, the daemon, the signal-info
# plug-in, offscreen. Unlike wall-clock times, the counts do not move with the machine's load;
# they leave out the kernel's work (mapping libraries, page faults).
#
#   instructions.sh <build folder (Release)>
set -eu
build=$(readlink -f "${1:?build folder}")
src=$(cd "$(dirname "$0")/../.." && pwd)
command -v valgrind >/dev/null || { echo "needs valgrind (apt-get install valgrind)" >&2; exit 1; }
corvilo=$build/UserInterfaceLayer/Corvilo/Corvilo
minimal=$build/bench/corvilo_start/corvilo_start_minimal
daemon=$build/QXNetManagement/qxnetmgrd/qxnetmgrd_launchd
for f in "$corvilo" "$minimal" "$daemon"; do [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }; done

tmp=$(mktemp -d)
cleanup() { kill "${daemon_pid:-}" "${bus_pid:-}" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
mkdir -p "$tmp/root/var/run" "$tmp/share" "$tmp/plugins"
cp "$src/QXNetManagement/QXNetWorker/resources/corvilo_app_repository.plist" "$tmp/share/"
cp "$build/lib/corvilo/plugins/QXCVLSignalInfoPlugin.so" "$tmp/plugins/signalinfo.so"
ln -s /proc "$tmp/root/proc"
printf '#!/bin/sh\nexit 0\n' > "$tmp/launcher"
chmod 700 "$tmp/launcher"
dbus-daemon --session --print-address=1 --fork --print-pid=3 > "$tmp/address" 3> "$tmp/bus.pid"
bus_pid=$(cat "$tmp/bus.pid")
address=$(head -n 1 "$tmp/address")
export DBUS_SESSION_BUS_ADDRESS=$address DBUS_SYSTEM_BUS_ADDRESS=$address CORVILO_ROOT=$tmp/root \
  XDG_DATA_HOME=/home/ann/.local/share XDG_CONFIG_HOME=/home/ann/.config CORVILO_SHARE_DIR=$tmp/share \
  CORVILO_PLUGIN_DIR=$tmp/plugins CORVILO_PRIVILEGED_LAUNCHER=$tmp/launcher QT_QPA_PLATFORM=offscreen
"$daemon" -n >/dev/null 2>&1 &
daemon_pid=$!
sleep 0.5

ready() {
  dbus-send --session --print-reply --dest=org.corvilo.QXCVLProfileModulName_sorvelat \
    /org/corvilo/QXCVLProfileModulName_sorvelat org.corvilo.QXCVLExternalCommProtocol.cvlIsReadyForInvocation \
    2>/dev/null | grep -q 'boolean true'
}

# One start under callgrind, its counts dumped once it answers; prints the instructions.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out.%p" "$1" >/dev/null 2>&1 &
  local pid=$! i
  for i in $(seq 6000); do ready && break; sleep 0.01; done
  callgrind_control -d "$pid" >/dev/null 2>&1
  sleep 1
  kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  callgrind_annotate "$tmp/out.$pid.1" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
  rm -f "$tmp"/out.*
}

count "$corvilo" >/dev/null  # the first start writes the user's files
c=$(count "$corvilo")
m=$(count "$minimal")
awk -v c="$c" -v m="$m" 'BEGIN { printf "instructions until ready: Corvilo %d, minimal %d, ratio %.2f\n", c, m, c / m }'
