#!/usr/bin/env bash
# Builds "CVL Configurator" and the modem simulator, then runs the configurator against the
# simulated modem in a temporary root (offscreen when there is no display): the simulator's first
# AT port is the configurator's port "QX-USB-MODEM" (a CVL_SERIAL_PORTS of the caller's own
# replaces it). Prints the simulator's transcript (and the
# messages shown offscreen) and exits with the configurator's exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
usage: scripts/configurator-sim.sh [--scenario FILE] [--time-scale X] [--seconds N]
  --scenario FILE   simulator scenario (default samsung-d500.json; names are looked up in
                    tools/modemsim/scenarios)
  --time-scale X    configurator time per real time (0.05: waits and timers 20 times faster)
  --seconds N       stop the configurator after N seconds (SIGTERM, as its close button);
                    default: run until it ends
USAGE
}

scenario=samsung-d500.json
time_scale=1
seconds=0
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) scenario="${2:?}"; shift 2 ;;
    --time-scale) time_scale="${2:?}"; shift 2 ;;
    --seconds) seconds="${2:?}"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
if [ ! -f "$scenario" ] && [ -f "tools/modemsim/scenarios/$scenario" ]; then
  scenario="tools/modemsim/scenarios/$scenario"
fi
[ -f "$scenario" ] || { echo "configurator-sim: no scenario $scenario" >&2; exit 2; }
scenario="$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target cvl_configurator modemsim >/dev/null

work="$(mktemp -d)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

root="$work/root"
mkdir -p "$root/dev"   # the user's folders are made by the configurator, as on a first run
export CORVILO_ROOT="$root" XDG_DATA_HOME=/data
export CORVILO_SHARE_DIR="$PWD/build/share/corvilo"
export CVL_TIME_SCALE="$time_scale"

build/tools/modemsim/modemsim --scenario "$scenario" --link-dir "$root/dev" \
  --transcript "$work/transcript" >"$work/ports" &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '^ready' "$work/ports" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "configurator-sim: the simulator did not start" >&2; exit 1; }
  sleep 0.1
done
# "port <name> at <pty> [<link>]": the first AT port, by its link or a link of our own.
read -r _ _ _ pty link < <(grep -m1 '^port [^ ]* at ' "$work/ports") || { echo "configurator-sim: no AT port" >&2; exit 1; }
if [ -z "${link:-}" ]; then
  link="$root/dev/ttySIM0"
  ln -s "$pty" "$link"
fi
export CVL_SERIAL_PORTS="${CVL_SERIAL_PORTS:-QX-USB-MODEM=$(basename "$link")}"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # No display: offscreen on a 1280-wide screen; message boxes go to a file and answer OK.
  printf '{"screens": [{"name": "main", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96}]}\n' >"$work/screen.json"
  export QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json"
  export CVL_MESSAGE_LOG="$work/messages"
fi

"build/configurator/app/CVL Configurator" &
cvl_pid=$!
if [ "$seconds" -gt 0 ]; then
  for _ in $(seq $((seconds * 10))); do
    kill -0 "$cvl_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$cvl_pid" 2>/dev/null || true
fi
set +e
wait "$cvl_pid"
code=$?
set -e

kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
echo "== transcript"
cat "$work/transcript"
if [ -s "$work/messages" ]; then
  echo "== messages"
  cat "$work/messages"
fi
echo "== CVL Configurator exited with $code"
exit "$code"
