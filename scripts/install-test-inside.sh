#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Run by scripts/install-test.sh inside a fresh Debian 12 root whose systemd runs as PID 1, in two
# steps: `install DEB` installs the package with apt-get and checks the installed product;
# `purge DEB` removes and purges it and checks that nothing of it is left. Between the two the host
# runs the first run on the installed programs.
set -euo pipefail
phase=$1
deb=$2
# install: a newer build of the same package, which the upgrade check installs over the first.
upgrade_deb=${3:-}
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
unit=qxnetmgrd.service
failures=0
say() { echo "inside: $*"; }
bad() { echo "inside: FAIL: $*" >&2; failures=$((failures + 1)); }
version=$(dpkg-deb -f "$deb" Version)
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "inside: $failures checks failed" >&2
    exit 1
  fi
  say "all checks passed ($phase)"
  exit 0
}

if [ "$phase" = purge ]; then
  files=$(dpkg -L corvilo)
  pid=$(systemctl show -p MainPID --value "$unit")
  # A removal stops the daemon and keeps its state.
  say "apt-get remove corvilo"
  apt-get remove -y -q corvilo >/var/tmp/apt-remove.log 2>&1 || { cat /var/tmp/apt-remove.log; bad "apt-get remove"; }
  [ "$(systemctl is-active "$unit" 2>/dev/null)" != active ] || bad "$unit still active after remove"
  if [ "$pid" != 0 ] && kill -0 "$pid" 2>/dev/null; then bad "the daemon still runs after remove"; fi
  [ -d /var/lib/corvilo ] && [ -d /var/lib/qxnetmgr ] || bad "remove took the state that only purge removes"
  # ---- socket activation: nothing listens for the removed daemon ----
  [ "$(systemctl is-active qxnetmgrd.socket 2>/dev/null)" != active ] || bad "qxnetmgrd.socket still active after remove"
  # ---- end of socket activation ----

  # Purge: nothing of the package is left.
  say "apt-get purge corvilo"
  apt-get purge -y -q corvilo >/var/tmp/apt-purge.log 2>&1 || { cat /var/tmp/apt-purge.log; bad "apt-get purge"; }
  while read -r f; do
    [ -e "$f" ] && [ ! -d "$f" ] && bad "left after purge: $f"
  done <<<"$files"
  left=$(find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /var/cache/apt -o -path /var/lib/apt \
           -o -path /tmp -o -path "$(dirname "$deb")" \) -prune -o \( -iname '*corvilo*' -o -iname '*qxnetmgr*' -o -iname 'QXCVL*' \) -print 2>/dev/null)
  left+=$(find /run /tmp -xdev \( -iname '*corvilo*' -o -iname '*qxnetmgr*' \) -not -name 'corvilo-app.log' -print 2>/dev/null)
  [ -z "$left" ] || bad "left after purge: $(echo "$left" | tr '\n' ' ')"
  systemctl cat "$unit" >/dev/null 2>&1 && bad "$unit still known to systemd"
  finish
fi
[ "$phase" = install ] || { echo "usage: $0 install DEB [NEWER_DEB] | purge DEB" >&2; exit 2; }

say "apt-get install ./$(basename "$deb")"
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends "$deb" >/var/tmp/apt-install.log 2>&1 \
  || { cat /var/tmp/apt-install.log; bad "apt-get install"; exit 1; }
files=$(dpkg -L corvilo)

# Nothing under /usr/local; every ELF file resolves its libraries.
if grep -q '^/usr/local' <<<"$files"; then bad "files under /usr/local: $(grep '^/usr/local' <<<"$files" | head)"; fi
elves=()
while read -r f; do
  [ -f "$f" ] && [ ! -L "$f" ] && [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] && elves+=("$f")
done <<<"$files"
say "${#elves[@]} ELF files"
for f in "${elves[@]}"; do
  if ldd "$f" 2>&1 | grep -q 'not found'; then bad "$f: $(ldd "$f" | grep 'not found' | tr -s ' \t' ' ')"; fi
done
# What the programs load at first use: the HTTP module beside the base library, sqlite and
# libcrypto.
base_lib=$(grep '/libcorvilo_base\.so$' <<<"$files" | head -n 1)
[ -n "$base_lib" ] && [ -f "$(dirname "$base_lib")/libcorvilo_http.so" ] \
  || bad "no libcorvilo_http.so beside libcorvilo_base.so"
ldconfig -p | grep -q 'libsqlite3\.so\.0 ' || bad "libsqlite3.so.0 is not installed"
ldconfig -p | grep -q 'libcrypto\.so\.3 ' || bad "libcrypto.so.3 is not installed"

# ---- the tty drivers, loaded before the daemon starts ----
# systemd resolves each "DeviceAllow=char-<kind>" from /proc/devices when the service starts: the
# unit wants, and is ordered after, the modprobe@ unit of the module that registers each kind.
declare -A kind_module=([ttyUSB]=usbserial [ttyACM]=cdc_acm [ttyHS]=hso [rfcomm]=rfcomm)
unit_wants=" $(systemctl show -p Wants --value "$unit") "
unit_after=" $(systemctl show -p After --value "$unit") "
kinds=$(systemctl cat "$unit" 2>/dev/null | sed -n 's/^DeviceAllow=char-\([A-Za-z0-9_]*\) .*/\1/p' | grep -vx pts || true)
[ -n "$kinds" ] || bad "$unit allows no modem tty kind"
for kind in $kinds; do
  module=${kind_module[$kind]:-}
  if [ -z "$module" ]; then bad "no module known for the tty kind $kind"; continue; fi
  [[ "$unit_wants" == *" modprobe@$module.service "* ]] || bad "$unit does not want modprobe@$module.service ($kind)"
  [[ "$unit_after" == *" modprobe@$module.service "* ]] || bad "$unit does not start after modprobe@$module.service ($kind)"
done
say "tty kinds and their modules: $(for k in $kinds; do printf '%s:%s ' "$k" "${kind_module[$k]:-?}"; done)"
# ---- end of the tty drivers ----

# ---- socket activation and the sandbox's exposure ----
# The socket unit is enabled and listens; the daemon does not run before the first client
# connects, and runs once one has; no polkit rule lets users start units.
socket_unit=qxnetmgrd.socket
[ "$(systemctl is-enabled "$socket_unit" 2>&1)" = enabled ] \
  || bad "$socket_unit is not enabled: $(systemctl is-enabled "$socket_unit" 2>&1)"
[ "$(systemctl is-active "$socket_unit" 2>&1)" = active ] || bad "$socket_unit is not active"
[ "$(systemctl is-active "$unit" 2>&1)" != active ] || bad "$unit runs before any client connected"
# (the kernel keeps the first 15 characters of a program's name)
if grep -qx 'qxnetmgrd_launc' /proc/[0-9]*/comm 2>/dev/null; then bad "qxnetmgrd_launchd runs before any client connected"; fi
printf '\001\000\007\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' |
  timeout 10 nc -U -N -W 1 /run/qxnetmgr >/dev/null 2>&1 || true
for _ in $(seq 1 50); do [ "$(systemctl is-active "$unit")" = active ] && break; sleep 0.2; done
[ "$(systemctl is-active "$unit")" = active ] || bad "$unit did not start on the first client's connection"
if grep -q 'polkit-1/rules\.d' <<<"$files" || ls /usr/share/polkit-1/rules.d/*corvilo* >/dev/null 2>&1; then
  bad "a polkit rule is installed: $(grep 'polkit-1/rules\.d' <<<"$files" | tr '\n' ' ')"
fi
security_exposure=$(systemd-analyze security "$unit" --no-pager 2>/dev/null |
                    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
say "exposure of $unit (socket-activated): ${security_exposure:-unknown}"
awk -v e="${security_exposure:-99}" 'BEGIN { exit !(e <= 3.0) }' || bad "exposure ${security_exposure:-unknown} above 3.0"
# ---- end of socket activation and exposure ----

# The unit: active, its socket answers, its exposure within the goal.
for _ in $(seq 1 50); do [ "$(systemctl is-active "$unit")" = active ] && break; sleep 0.2; done
if [ "$(systemctl is-active "$unit")" != active ]; then
  bad "$unit is not active"
  systemctl status "$unit" --no-pager -l || true
  journalctl -u "$unit" --no-pager | tail -n 30 || true
fi
socket=/var/run/qxnetmgr
for _ in $(seq 1 50); do [ -S "$socket" ] && break; sleep 0.2; done
# A status request (check connection, reply wanted, no parameters): the reply's type is 4.
reply=$(printf '\001\000\007\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' |
        timeout 10 nc -U -N -W 1 "$socket" 2>/dev/null | od -An -tx1 -N 4 | tr -d ' \n' || true)
[ "${reply:4:4}" = 0400 ] || bad "the daemon's socket gave no status reply (got '$reply')"
# Root's state lies outside the users' shared folder, in folders only root may change.
[ "$(stat -c '%U %a %F' /var/lib/corvilo 2>&1)" = "root 1777 directory" ] \
  || bad "/var/lib/corvilo: $(stat -c '%U %a %F' /var/lib/corvilo 2>&1)"
for d in /var/lib/qxnetmgr /var/lib/qxnetmgr/sysconfig /var/lib/qxnetmgr/connect; do
  [ "$(stat -c '%U %a %F' "$d" 2>&1)" = "root 755 directory" ] || bad "$d: $(stat -c '%U %a %F' "$d" 2>&1)"
done
for d in /var/lib/corvilo/qxnetmgr /var/lib/corvilo/sysconfig /var/lib/corvilo/connect; do
  [ ! -e "$d" ] || bad "$d is made again"
done
exposure=$(systemd-analyze security "$unit" --no-pager 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
say "exposure of $unit: ${exposure:-unknown}"
awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 4.5) }' || bad "exposure ${exposure:-unknown} above 4.5"
journalctl -u "$unit" --no-pager -o cat | grep -q . || bad "nothing of the daemon in the journal"

# ---- the resolver file across a reboot ----
# The boot step is enabled; given the state that a connection of an earlier boot left (another boot
# id) over a resolver file still as written then, it puts the previous file back in its sandbox.
restore_unit=corvilo-resolv-restore.service
[ "$(systemctl is-enabled "$restore_unit" 2>&1)" = enabled ] \
  || bad "$restore_unit is not enabled: $(systemctl is-enabled "$restore_unit" 2>&1)"
if [ -L /etc/resolv.conf ]; then
  say "/etc/resolv.conf is a link here: the boot step is not run"
else
  kept=/var/tmp/resolv.conf.kept
  had_file=no
  if [ -e /etc/resolv.conf ]; then cp -p /etc/resolv.conf "$kept"; had_file=yes; fi
  previous=$'search home.lan\nnameserver 192.168.1.1\n'
  written=$'nameserver 10.64.0.1\nsearch home.lan\n'
  b64() { printf '%s' "$1" | base64 -w0; }
  printf '%s' "$written" >/etc/resolv.conf
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<plist version="1.0"><dict>'
    echo '<key>HadPrevious</key><true/>'
    echo "<key>Previous</key><data>$(b64 "$previous")</data>"
    echo "<key>Written</key><data>$(b64 "$written")</data>"
    echo "<key>BootID</key><data>$(b64 00000000-0000-4000-8000-000000000000)</data>"
    echo '<key>Services</key><array/>'
    echo '</dict></plist>'
  } >/var/lib/qxnetmgr/resolv.conf.state
  chmod 0600 /var/lib/qxnetmgr/resolv.conf.state
  if ! systemctl start "$restore_unit"; then
    bad "$restore_unit failed"
    journalctl -u "$restore_unit" --no-pager | tail -n 20 || true
  fi
  [ "$(cat /etc/resolv.conf)" = "$(printf '%s' "$previous")" ] \
    || bad "$restore_unit did not put the previous resolver file back: $(head -c 300 /etc/resolv.conf | tr '\n' '|')"
  [ ! -e /var/lib/qxnetmgr/resolv.conf.state ] || bad "$restore_unit left its state"
  if [ "$had_file" = yes ]; then cat "$kept" >/etc/resolv.conf; rm -f "$kept"; else rm -f /etc/resolv.conf; fi
fi
# ---- end of the resolver file across a reboot ----

# The daemon's own log file has a logrotate rule that logrotate reads without an error; forced,
# it moves the file's lines to qxnetmgr.log.1 and empties the file the daemon keeps open.
rule=/etc/logrotate.d/corvilo
if [ -f "$rule" ]; then
  out=$(logrotate -d "$rule" 2>&1) || bad "logrotate -d $rule exits $?: $out"
  grep -qF '/var/log/qxnetmgr.log' <<<"$out" || bad "logrotate -d $rule names no /var/log/qxnetmgr.log: $out"
  if grep -qi '^error' <<<"$out"; then bad "logrotate -d $rule: $(grep -i '^error' <<<"$out" | head -n 3)"; fi
  echo "install-test: rotation mark" >>/var/log/qxnetmgr.log
  logrotate -f -s /var/tmp/logrotate-test.state "$rule" || bad "logrotate -f $rule exits $?"
  grep -q 'install-test: rotation mark' /var/log/qxnetmgr.log.1 2>/dev/null \
    || bad "logrotate -f $rule did not rotate /var/log/qxnetmgr.log to /var/log/qxnetmgr.log.1"
  rm -f /var/tmp/logrotate-test.state
else
  bad "no logrotate rule $rule"
fi

# ---- the daemon's own log, written by the running daemon and rotated under it ----
# What the rotation above moved came from the daemon, and the daemon goes on writing into the
# emptied file (copytruncate: the same open file): a request that claims too long a body makes it
# write a line.
log_pid=$(systemctl show -p MainPID --value "$unit")
grep -q "qxnetmgrd_launchd\[[0-9]*\]: " /var/log/qxnetmgr.log.1 2>/dev/null \
  || bad "no line of the running daemon in the rotated log: $(head -c 300 /var/log/qxnetmgr.log.1 2>&1)"
printf '\001\000\007\000\000\000\000\000\000\000\000\000\000\000\000\000\377\377\377\377' |
  timeout 10 nc -U -N -W 1 /run/qxnetmgr >/dev/null 2>&1 || true
for _ in $(seq 1 50); do grep -q "qxnetmgrd_launchd\[$log_pid\]: " /var/log/qxnetmgr.log 2>/dev/null && break; sleep 0.1; done
grep -q "qxnetmgrd_launchd\[$log_pid\]: " /var/log/qxnetmgr.log \
  || bad "the running daemon (pid $log_pid) wrote nothing into the rotated log file: $(tail -c 300 /var/log/qxnetmgr.log 2>&1)"
[ "$(stat -c '%U %a' /var/log/qxnetmgr.log)" = "root 644" ] || bad "/var/log/qxnetmgr.log: $(stat -c '%U %a' /var/log/qxnetmgr.log)"
# ---- end of the daemon's own log ----

# Every installed program: --help prints its usage and exits 0, --version prints the version.
programs=()
for f in "${elves[@]}"; do
  case "$f" in
    /usr/bin/* | /usr/sbin/* | /usr/libexec/corvilo/*) programs+=("$f") ;;
  esac
done
for p in "${programs[@]}"; do
  out=$(QT_QPA_PLATFORM=offscreen timeout 20 "$p" --help 2>&1) || { bad "$p --help exits $?"; continue; }
  grep -qi 'usage' <<<"$out" || bad "$p --help prints no usage"
  out=$(QT_QPA_PLATFORM=offscreen timeout 20 "$p" --version 2>&1) || { bad "$p --version exits $?"; continue; }
  grep -qF "$version" <<<"$out" || bad "$p --version does not print $version: $out"
done
say "${#programs[@]} programs answer --help and --version"

# Corvilo, started by a user of the machine (offscreen), finds the running daemon without pkexec
# and owns its bus names.
id tester >/dev/null 2>&1 || useradd -m -s /bin/bash tester
pkexec_real=""
if [ -e /usr/bin/pkexec ]; then pkexec_real=/usr/bin/pkexec.install-test; mv /usr/bin/pkexec "$pkexec_real"; fi
printf '#!/bin/sh\necho "$@" >> /var/tmp/pkexec-called\nexit 126\n' > /usr/bin/pkexec
chmod 755 /usr/bin/pkexec
rm -f /var/tmp/pkexec-called
main_pid=$(systemctl show -p MainPID --value "$unit")
names=$(runuser -u tester -- env -C /home/tester HOME=/home/tester QT_QPA_PLATFORM=offscreen \
  dbus-run-session -- sh -c '
    Corvilo >/tmp/corvilo-app.log 2>&1 & app=$!
    for i in $(seq 1 100); do
      n=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.ListNames 2>/dev/null | grep -o "org\.corvilo\.[A-Za-z_.]*" | sort | tr "\n" " ")
      case "$n" in *org.corvilo.Corvilo*QXCVL*) break ;; esac
      sleep 0.2
    done
    echo "$n"
    kill -TERM $app 2>/dev/null; wait $app 2>/dev/null || true' 2>&1 | tail -n 1)
rm -f /usr/bin/pkexec
[ -n "$pkexec_real" ] && mv "$pkexec_real" /usr/bin/pkexec
say "Corvilo owns: $names"
grep -q 'org.corvilo.Corvilo' <<<"$names" && grep -q 'org.corvilo.QXCVLProfileModulName_sorvelat' <<<"$names" \
  || { bad "Corvilo did not own its bus names"; tail -n 30 /tmp/corvilo-app.log || true; }
[ ! -e /var/tmp/pkexec-called ] || bad "Corvilo ran pkexec: $(cat /var/tmp/pkexec-called)"
[ "$(systemctl show -p MainPID --value "$unit")" = "$main_pid" ] || bad "the daemon was started again"
userdel -r tester >/dev/null 2>&1 || true

# ---- the modems' udev rules, fed a made-up modem ----
# udev and umockdev for the check only (udev's own daemon stays masked in this root: it would
# serve the host's devices). udevadm test runs the installed rules on a modem of the id table and
# on a USB serial stick outside it, both under umockdev.
say "apt-get install udev umockdev (for the rules check)"
printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
chmod 755 /usr/sbin/policy-rc.d
udev_ok=true
apt-get install -y -q --no-install-recommends udev umockdev >/var/tmp/apt-udev.log 2>&1 || udev_ok=false
rm -f /usr/sbin/policy-rc.d
if [ "$(systemctl is-active systemd-udevd.service 2>/dev/null)" = active ]; then bad "udev's daemon runs in the test root"; fi
if $udev_ok; then
  cat >/var/tmp/modems.umockdev <<'MODEMS'
P: /devices/pci0000:00/0000:00:14.0/usb1/1-1
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device
A: idVendor=12d1
A: idProduct=1001
A: busnum=1
A: devnum=4

P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0
E: SUBSYSTEM=usb
E: DEVTYPE=usb_interface
A: bInterfaceNumber=00

P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0
N: ttyUSB0
E: SUBSYSTEM=tty
E: DEVNAME=/dev/ttyUSB0
E: MAJOR=188
E: MINOR=0
A: dev=188:0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device
A: idVendor=067b
A: idProduct=2303
A: busnum=1
A: devnum=5

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0
E: SUBSYSTEM=usb
E: DEVTYPE=usb_interface
A: bInterfaceNumber=00

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB1/tty/ttyUSB1
N: ttyUSB1
E: SUBSYSTEM=tty
E: DEVNAME=/dev/ttyUSB1
E: MAJOR=188
E: MINOR=1
A: dev=188:1
MODEMS
  udev_props() {
    umockdev-run -d /var/tmp/modems.umockdev -- udevadm test --action=add "$1" 2>/var/tmp/udevadm-test.err
  }
  modem=$(udev_props /sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0 || true)
  other=$(udev_props /sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB1/tty/ttyUSB1 || true)
  modem_usb=$(udev_props /sys/devices/pci0000:00/0000:00:14.0/usb1/1-1 || true)
  if ! grep -q '^DEVPATH=' <<<"$modem"; then
    bad "udevadm test under umockdev ran no rules: $(tail -n 5 /var/tmp/udevadm-test.err)"
  else
    failures_before=$failures
    grep -qx 'ID_MM_DEVICE_IGNORE=1' <<<"$modem" || bad "the rules set no ID_MM_DEVICE_IGNORE on the tty of a modem of the id table"
    grep -qx 'ID_MM_DEVICE_IGNORE=1' <<<"$modem_usb" || bad "the rules set no ID_MM_DEVICE_IGNORE on the USB device of a modem of the id table"
    grep -q '^TAGS=.*:uaccess:' <<<"$modem" || bad "the modem's tty is not tagged uaccess"
    grep -q 'ID_MM_DEVICE_IGNORE' <<<"$other" && bad "ID_MM_DEVICE_IGNORE set on a serial stick outside the id table"
    grep -q '^TAGS=.*:uaccess:' <<<"$other" && bad "a serial stick outside the id table is tagged uaccess"
    [ "$failures" -ne "$failures_before" ] \
      || say "udev rules: the made-up modem gets ID_MM_DEVICE_IGNORE and uaccess, the other stick neither"
  fi
  # The package's trigger at installation (its postinst step, run here where udev "runs": a
  # stand-in udevadm answers and records): one event for the modem of the id table and what is
  # below it, none for the other stick.
  mkdir -p /var/tmp/udevadm-stand-in
  printf '#!/bin/sh\necho "$*" >>/var/tmp/udevadm-calls\nexit 0\n' >/var/tmp/udevadm-stand-in/udevadm
  chmod 755 /var/tmp/udevadm-stand-in/udevadm
  { sed -n '/^trigger_modems()/,/^}/p' /var/lib/dpkg/info/corvilo.postinst; echo trigger_modems; } >/var/tmp/trigger-modems.sh
  rm -f /var/tmp/udevadm-calls
  PATH=/var/tmp/udevadm-stand-in:$PATH umockdev-run -d /var/tmp/modems.umockdev -- sh /var/tmp/trigger-modems.sh 2>/dev/null || true
  triggers=$(grep '^trigger' /var/tmp/udevadm-calls 2>/dev/null || true)
  [ "$triggers" = "trigger --action=change --parent-match=/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1" ] \
    || bad "the package's trigger of the plugged-in modems: '$(echo "$triggers" | tr '\n' ';')'"
  rm -rf /var/tmp/udevadm-stand-in /var/tmp/udevadm-calls /var/tmp/trigger-modems.sh
else
  tail -n 20 /var/tmp/apt-udev.log
  bad "apt-get install udev umockdev"
fi
# ---- end of the modems' udev rules ----

# ---- an upgrade to a newer build, with a connection up ----
# A connection through the simulated PPP backend (set by a drop-in of the unit; the modem is the
# host's simulator on /dev/<modem-port>) stays up across the upgrade: the package neither stops
# nor restarts the socket or the daemon, and the old daemon serves the link until it ends. Then the
# old daemon leaves by itself, and a client left running (a status request every 0.2 s, one
# connection each, as the client library makes them) is answered by the new daemon within 5 s.
le16() { printf "$(printf '\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)))"; }
le32() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
# A string parameter record: id, length, 0, length + 20, the bytes, four zero bytes.
param() { le32 "$1"; le32 "${#2}"; le32 0; le32 $((${#2} + 20)); printf '%s' "$2"; le32 0; }
# Sends a request (reply wanted) of type $1 with the records on stdin; prints the reply's status.
request() {
  local body=/var/tmp/request.body msg=/var/tmp/request.msg reply
  cat >"$body"
  { le16 1; le16 "$1"; le32 0; le32 0; le32 0; le32 "$(stat -c %s "$body")"; cat "$body"; } >"$msg"
  reply=$(timeout 10 nc -U -N -W 1 /run/qxnetmgr <"$msg" 2>/dev/null | od -An -tx1 -N 8 | tr -d ' \n' || true)
  [ ${#reply} -eq 16 ] || { echo none; return; }
  echo $((16#${reply:14:2}${reply:12:2}${reply:10:2}${reply:8:2}))
}
status_reply() {
  printf '\001\000\007\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' |
    timeout 3 nc -U -N -W 1 /run/qxnetmgr 2>/dev/null | od -An -tx1 -N 4 | tr -d ' \n' || true
}
modem_port=$(cat "$(dirname "$deb")/modem-port" 2>/dev/null || true)
# Connected: the check of the device answers 0, or 21 (up, no interface session: the simulated
# link has no interface of its own).
link_up() { case "$(param 2 "$modem_port" | request 7)" in 0|21) return 0 ;; *) return 1 ;; esac; }
if [ -z "$upgrade_deb" ]; then
  bad "no newer package to upgrade to"
elif [ -z "$modem_port" ] || [ ! -c "/dev/$modem_port" ]; then
  bad "no simulated modem at /dev/${modem_port:-?}"
else
  new_version=$(dpkg-deb -f "$upgrade_deb" Version)
  mkdir -p "/etc/systemd/system/$unit.d"
  printf '[Service]\nEnvironment=CORVILO_PPP_BACKEND=sim\n' >"/etc/systemd/system/$unit.d/install-test.conf"
  systemctl daemon-reload
  systemctl stop "$unit"
  status_reply >/dev/null
  for _ in $(seq 1 50); do [ "$(systemctl is-active "$unit")" = active ] && break; sleep 0.2; done
  old_pid=$(systemctl show -p MainPID --value "$unit")
  started=$( { param 1 "Install test"; param 2 "$modem_port"; param 7 "*99#"; } | request 1)
  [ "$started" = 0 ] || bad "the start of the connection on /dev/$modem_port answered $started"
  for _ in $(seq 1 75); do link_up && break; sleep 0.2; done
  link_up || bad "the connection on /dev/$modem_port did not come up: $(tail -n 5 /var/log/ppp.log 2>&1 | tr '\n' ' ')"
  socket_since=$(systemctl show -p ActiveEnterTimestampMonotonic --value qxnetmgrd.socket)
  cursor=$(journalctl -n 0 --show-cursor --no-pager 2>/dev/null | sed -n 's/^-- cursor: //p')
  sleep 1
  ( while :; do echo "$(date +%s.%N) $(status_reply)"; sleep 0.2; done ) >/var/tmp/client-left-running.log 2>&1 &
  client_pid=$!
  say "apt-get install $(basename "$upgrade_deb") ($version -> $new_version) with the connection up"
  apt-get install -y -q --no-install-recommends "$upgrade_deb" >/var/tmp/apt-upgrade.log 2>&1 \
    || { cat /var/tmp/apt-upgrade.log; bad "apt-get install of the newer package"; }
  [ "$(dpkg-query -W -f='${Version}' corvilo)" = "$new_version" ] || bad "the upgrade did not install $new_version"
  [ "$(systemctl show -p ActiveEnterTimestampMonotonic --value qxnetmgrd.socket)" = "$socket_since" ] \
    || bad "the upgrade restarted qxnetmgrd.socket"
  if journalctl -u "$unit" --after-cursor "$cursor" --no-pager -o cat | grep -q '^Stopping '; then
    bad "the upgrade stopped the daemon: $(journalctl -u "$unit" --after-cursor "$cursor" --no-pager -o cat | tail -n 5 | tr '\n' ' ')"
  fi
  sleep 3
  [ "$(systemctl show -p MainPID --value "$unit")" = "$old_pid" ] || bad "the daemon that serves the link was replaced during it"
  link_up || bad "the connection ended with the upgrade"
  stopped=$(param 2 "$modem_port" | request 2)
  [ "$stopped" = 0 ] || bad "the stop of the connection answered $stopped"
  gone_at=""
  for _ in $(seq 1 100); do
    if ! kill -0 "$old_pid" 2>/dev/null; then gone_at=$(date +%s.%N); break; fi
    sleep 0.1
  done
  if [ -z "$gone_at" ]; then
    bad "the old daemon (pid $old_pid) still runs 10 s after its link ended"
  else
    grep -q "qxnetmgrd_launchd\[$old_pid\]: .*The program was replaced and no link runs" /var/log/qxnetmgr.log \
      || bad "the old daemon did not leave by itself: $(grep "\[$old_pid\]" /var/log/qxnetmgr.log | tail -n 3 | tr '\n' ' ')"
    answered=""
    for _ in $(seq 1 60); do
      answered=$(awk -v t="$gone_at" '$1 > t && substr($2, 5, 4) == "0400" { print $1; exit }' /var/tmp/client-left-running.log)
      [ -n "$answered" ] && break
      sleep 0.1
    done
    new_pid=$(systemctl show -p MainPID --value "$unit")
    if [ -z "$answered" ]; then
      bad "the client left running got no answer within 6 s after the old daemon left"
    else
      delay=$(awk -v a="$answered" -v g="$gone_at" 'BEGIN { printf "%.1f", a - g }')
      say "the client left running was answered by the new daemon (pid $new_pid) $delay s after the old one (pid $old_pid) left"
      awk -v d="$delay" 'BEGIN { exit !(d <= 5.0) }' || bad "the client waited $delay s for the new daemon"
    fi
    [ "$new_pid" != 0 ] && [ "$new_pid" != "$old_pid" ] || bad "no new daemon runs (pid $old_pid, then $new_pid)"
    case "$(readlink "/proc/$new_pid/exe" 2>/dev/null)" in
      *' (deleted)'|'') bad "the running daemon is not the upgraded program: $(readlink "/proc/$new_pid/exe" 2>&1)" ;;
    esac
  fi
  kill "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  rm -rf "/etc/systemd/system/$unit.d" /var/tmp/request.body /var/tmp/request.msg
  systemctl daemon-reload
fi
# ---- end of the upgrade ----
# ---- bus activation and the libraries loaded with dlopen ----
# With the daemon stopped, a call to its system-bus name starts its unit.
bus_activation_checks() {
  local service=/usr/share/dbus-1/system-services/org.corvilo.NetworkConnection.service out
  grep -qxF "$service" <<<"$files" || bad "no D-Bus activation file $service"
  systemctl stop "$unit"
  [ "$(systemctl is-active "$unit" 2>/dev/null)" != active ] || bad "$unit did not stop"
  out=$(timeout 30 dbus-send --system --print-reply --dest=org.corvilo.NetworkConnection \
          /org/corvilo/NetworkConnection org.freedesktop.DBus.Peer.Ping 2>&1) \
    || bad "a call to org.corvilo.NetworkConnection with the daemon stopped: $out"
  for _ in $(seq 1 50); do [ "$(systemctl is-active "$unit")" = active ] && break; sleep 0.2; done
  [ "$(systemctl is-active "$unit")" = active ] || bad "$unit did not start on a call to its bus name"
}
# Every library that a program or library of the package opens with dlopen (a soname in a file
# that calls dlopen, not among the libraries it links) is installed, and its package is in the
# package's Depends.
dlopen_depends_checks() {
  local depends f so path pkg linked found=()
  depends=$(dpkg-deb -f "$deb" Depends)
  for f in "${elves[@]}"; do
    grep -qa 'dlopen' "$f" || continue
    linked=$(ldd "$f" 2>/dev/null | awk '{print $1}')
    while read -r so; do
      [ -n "$so" ] || continue
      grep -qxF "$so" <<<"$linked" && continue
      found+=("$so")
      path=$(ldconfig -p | awk -v s="$so" '$1 == s { print $NF; exit }')
      [ -n "$path" ] || { bad "$f opens $so, which is not installed"; continue; }
      pkg=$(dpkg -S "$so" 2>/dev/null | awk -F': ' -v s="/$so" 'substr($2, length($2) - length(s) + 1) == s { sub(/:.*/, "", $1); print $1; exit }')
      [ -n "$pkg" ] || { bad "no package holds $so (opened by $f)"; continue; }
      grep -qE "(^|[ ,|])$pkg( |,|$)" <<<"$depends" || bad "$f opens $so of $pkg, which the Depends do not name: $depends"
    done < <(grep -aoE 'lib[A-Za-z0-9_+-]+\.so\.[0-9]+' "$f" | sort -u)
  done
  mapfile -t found < <(printf '%s\n' "${found[@]}" | sort -u)
  say "opened with dlopen: ${found[*]:-none}"
  for so in libsqlite3.so.0 libcrypto.so.3; do
    printf '%s\n' "${found[@]}" | grep -qxF "$so" || bad "$so is not among the libraries found opened with dlopen"
  done
}
bus_activation_checks
dlopen_depends_checks
# ---- end of bus activation and dlopen ----
finish
