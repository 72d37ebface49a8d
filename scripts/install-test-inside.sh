#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Run by scripts/install-test.sh inside a fresh Debian 12 root whose systemd runs as PID 1, in two
# steps: `install DEB` installs the package with apt-get and checks the installed product;
# `purge DEB` removes and purges it and checks that nothing of it is left. Between the two the host
# runs the first run on the installed programs.
set -euo pipefail
phase=$1
deb=$2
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
[ "$phase" = install ] || { echo "usage: $0 install|purge DEB" >&2; exit 2; }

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

# An upgrade (the same package again) ends the running daemon; the next client's connection
# starts the new one.
apt-get install -y -q --reinstall --no-install-recommends "$deb" >/var/tmp/apt-reinstall.log 2>&1 \
  || { cat /var/tmp/apt-reinstall.log; bad "apt-get install --reinstall"; }
printf '\001\000\007\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' |
  timeout 10 nc -U -N -W 1 /run/qxnetmgr >/dev/null 2>&1 || true
for _ in $(seq 1 50); do [ "$(systemctl is-active "$unit")" = active ] && break; sleep 0.2; done
new_pid=$(systemctl show -p MainPID --value "$unit")
[ "$(systemctl is-active "$unit")" = active ] && [ "$new_pid" != "$main_pid" ] && [ "$new_pid" != 0 ] \
  || bad "the daemon was not restarted on upgrade (pid $main_pid, then $new_pid)"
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
