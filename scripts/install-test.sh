#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian source and binary packages and checks them as an administrator meets them:
# lintian on each, then an install with apt-get into a fresh Debian 12 root that boots its own
# systemd (PID 1 of a PID namespace), the checks of scripts/install-test-inside.sh and the
# package's autopkgtest run inside that root, a new user's first run (corvilo-demo
# --installed-from) on the programs installed there, and a purge.
# Needs root, and the test build (CORVILO_TEST_BUILD_DIR, default build-asan; scripts/test.sh makes
# it) with its corvilo-demo and modem simulator. The root's base (mmdebstrap) and the downloaded
# packages are cached in CORVILO_INSTALL_TEST_CACHE (default /var/cache/corvilo-install-test).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=${CORVILO_PACKAGE_BUILD_DIR:-$src/build-package}
test_build=${CORVILO_TEST_BUILD_DIR:-$src/build-asan}
demo=$test_build/tools/demo/corvilo-demo
cache=${CORVILO_INSTALL_TEST_CACHE:-/var/cache/corvilo-install-test}
suite=bookworm
mirror=${CORVILO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${CORVILO_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}
# The base: minbase, systemd and D-Bus, and the tools the checks use inside.
base_packages=(systemd systemd-sysv dbus dbus-bin netcat-openbsd logrotate)

say() { echo "install-test: $*"; }
fail() { echo "install-test: FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "run as root (mmdebstrap, unshare, chroot)"
for tool in mmdebstrap lintian unshare nsenter dpkg-buildpackage dh objcopy; do
  command -v "$tool" >/dev/null || fail "missing $tool (scripts/setup.sh installs it)"
done
# The first run on the installed programs is played by the test build's demo and modem simulator.
[ -x "$demo" ] && [ -x "$test_build/tools/modemsim/modemsim" ] \
  || fail "needs the test build's corvilo-demo and modemsim in $test_build (scripts/test.sh builds them; or:" \
          "cmake --build ${test_build#"$src"/} --target corvilo-demo modemsim)"

# 1. The packages, built as a user builds them: dpkg-buildpackage (debian/, Debian's build flags)
# in a copy of the tree (its tracked and untracked files, not what git ignores) with no build
# folder of its own. ccache, where installed, through its compiler links.
version=$(head -n 1 "$src/VERSION")
tree=$build/corvilo-$version
say "building the packages with dpkg-buildpackage in $tree"
started=$SECONDS
rm -rf "$tree" "$build"/corvilo[_-]*
mkdir -p "$tree"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi; done |
    tar --null -T - -cf - | tar -C "$tree" -xf -
else
  tar -C "$src" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$tree" -xf -
fi
# The source package first, from the clean tree: dpkg-source, then lintian --pedantic on the .dsc.
say "building the source package with dpkg-source"
(cd "$build" && dpkg-source -b "corvilo-$version") >"$build/dpkg-source.log" 2>&1 \
  || { tail -n 20 "$build/dpkg-source.log"; fail "dpkg-source -b failed (log: $build/dpkg-source.log)"; }
dsc=$(ls "$build"/corvilo_"$version".dsc 2>/dev/null | head -n 1)
[ -f "$dsc" ] || fail "dpkg-source made no corvilo_$version.dsc"
say "lintian --pedantic $(basename "$dsc")"
lintian --pedantic --fail-on error,warning "$dsc" || fail "lintian reports errors or warnings on the source package"
# The binary packages. DEB_BUILD_OPTIONS is CORVILO_PACKAGE_BUILD_OPTIONS (default nocheck: the
# sanitizer build runs the tests; without nocheck the package build also builds the tests and runs
# its unit tests).
build_options=${CORVILO_PACKAGE_BUILD_OPTIONS-nocheck}
say "dpkg-buildpackage -b, DEB_BUILD_OPTIONS='$build_options'"
path=$PATH
[ -d /usr/lib/ccache ] && path=/usr/lib/ccache:$PATH
if ! (cd "$tree" && PATH=$path DEB_BUILD_OPTIONS=$build_options dpkg-buildpackage -us -uc -b -j"${CORVILO_JOBS:-$(nproc)}") >"$build/dpkg-buildpackage.log" 2>&1; then
  tail -n 40 "$build/dpkg-buildpackage.log"
  fail "dpkg-buildpackage failed (log: $build/dpkg-buildpackage.log)"
fi
say "built in $((SECONDS - started)) s"
deb=$(ls "$build"/corvilo_"$version"_*.deb 2>/dev/null | head -n 1)
[ -f "$deb" ] || fail "dpkg-buildpackage made no corvilo package"
packages=("$build"/*.deb)
for p in "${packages[@]}"; do say "package $(basename "$p")"; done
ls "$build"/corvilo-dbgsym_"$version"_*.deb >/dev/null 2>&1 || fail "no corvilo-dbgsym package"

# 2. lintian, pedantic: no error and no warning on any package (overrides only in the package's
# own debian/*.lintian-overrides).
say "lintian --pedantic"
lintian --pedantic --fail-on error,warning "${packages[@]}" || fail "lintian reports errors or warnings"

# The files themselves: nothing under /usr/local, stripped programs without .comment sections
# (their symbols in the -dbgsym package), and no file of any package, debug information included,
# that names the folder it was built in.
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
for p in "${packages[@]}"; do
  dir=$contents/$(basename "$p" .deb)
  dpkg-deb -x "$p" "$dir"
  [ ! -e "$dir/usr/local" ] || fail "$(basename "$p"): files under /usr/local"
  mapfile -t elves < <(find "$dir" -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF"' _ {} \; -print)
  for f in "${elves[@]}"; do
    case "$p" in
      */corvilo_*)
        sections=$(readelf -SW "$f" 2>/dev/null || true)
        if grep -q '\.debug_info' <<<"$sections"; then fail "not stripped: ${f#"$dir"}"; fi
        if grep -q '\.comment' <<<"$sections"; then fail "a .comment section in ${f#"$dir"}"; fi ;;
    esac
    # Debug sections are compressed: the paths are looked for in their plain form too.
    if objcopy --decompress-debug-sections "$f" "$f.plain" 2>/dev/null; then :; else rm -f "$f.plain"; fi
  done
  for where in "$src" "$tree"; do
    # As UTF-8 and as the UTF-16 of Qt's string literals.
    utf16=$(printf '%s' "$where" | sed 's/[^A-Za-z0-9]/\\&/g; s/\(\\\{0,1\}.\)/\1\\x00/g')
    hits=$({ grep -rlF "$where" "$dir"; LC_ALL=C grep -rlaP "$utf16" "$dir"; } | sed "s|^$dir||; s|\.plain$||" | sort -u | head -n 3 || true)
    [ -z "$hits" ] || fail "$(basename "$p"): the build folder $where in $(echo "$hits" | tr '\n' ' ')"
  done
done
rm -rf "$contents"
trap - EXIT

# 3. A fresh Debian 12 root, its base cached by its package list.
mkdir -p "$cache/archives/partial"
key=$(printf '%s\n' "$suite" "${base_packages[@]}" | sha256sum | cut -c1-16)
base="$cache/root-$key.tar"
if [ ! -f "$base" ]; then
  say "making the base root (mmdebstrap, cached as $base)"
  rm -f "$cache"/root-*.tar
  mmdebstrap --variant=minbase --format=tar --include="$(IFS=,; echo "${base_packages[*]}")" "$suite" "$base.part" \
    "deb $mirror $suite main" "deb $mirror $suite-updates main" "deb $security $suite-security main"
  mv "$base.part" "$base"
fi
work=$(mktemp -d /var/tmp/corvilo-install-test.XXXXXX)
root=$work/root
systemd_pid=""
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  if [ -n "$systemd_pid" ] && kill -0 "$systemd_pid" 2>/dev/null; then
    nsenter -t "$systemd_pid" -m -p chroot "$root" systemctl poweroff --no-block >/dev/null 2>&1 || true
    for _ in $(seq 1 50); do kill -0 "$systemd_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$systemd_pid" 2>/dev/null || true
    sleep 0.5
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
mkdir -p "$root"
tar -xf "$base" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
echo corvilo-test > "$root/etc/hostname"
# Nothing that would touch the host's consoles, kernel modules, devices or settings (the daemon's
# modprobe@ units and udev's daemon, which the udev rules check installs, included).
for unit in getty@tty1.service console-getty.service serial-getty@.service systemd-modules-load.service \
            systemd-sysctl.service systemd-remount-fs.service systemd-firstboot.service modprobe@.service \
            systemd-udevd.service systemd-udevd-control.socket systemd-udevd-kernel.socket \
            systemd-udev-trigger.service systemd-udev-settle.service; do
  ln -sf /dev/null "$root/etc/systemd/system/$unit"
done
install -m 755 "$src/scripts/install-test-inside.sh" "$root/root/install-checks.sh"
install -m 755 "$src/debian/tests/installed" "$root/root/autopkgtest-installed"

# 4. Boot the root's systemd as PID 1 of a new PID namespace, in a mount namespace of its own.
cat > "$work/boot.sh" <<'EOF'
#!/bin/bash
set -e
R=$1
mount --make-rprivate /
mount --bind "$R" "$R"
mount -t proc proc "$R/proc"
mount --rbind /sys "$R/sys"
mount -t tmpfs -o mode=755,size=64m tmpfs "$R/dev"
for n in null zero full random urandom tty; do touch "$R/dev/$n"; mount --bind "/dev/$n" "$R/dev/$n"; done
mkdir -p "$R/dev/pts" "$R/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$R/dev/pts"
ln -s pts/ptmx "$R/dev/ptmx"
mount -t tmpfs -o mode=1777 tmpfs "$R/dev/shm"
mount -t tmpfs -o mode=755 tmpfs "$R/run"
mount -t tmpfs -o mode=1777 tmpfs "$R/tmp"
mount --bind "$2" "$R/var/cache/apt/archives"
exec chroot "$R" env container=other /lib/systemd/systemd --system
EOF
chmod 755 "$work/boot.sh"
# Not in /tmp: systemd empties it at boot.
mkdir -p "$root/var/tmp/install-test"
cp "$deb" "$root/var/tmp/install-test/"
# A newer build of the package for the upgrade check: the same files under a higher version, a
# Debian revision of the same upstream version (the programs answer --version with VERSION).
upgrade_version="$version-1+upgrade1"
rm -rf "$work/repack"
dpkg-deb -R "$deb" "$work/repack"
sed -i "s/^Version: .*/Version: $upgrade_version/" "$work/repack/DEBIAN/control"
upgrade_deb="$root/var/tmp/install-test/$(basename "$deb" .deb | sed "s/_${version}_/_${upgrade_version}_/").deb"
dpkg-deb --root-owner-group -Zxz -b "$work/repack" "$upgrade_deb" >/dev/null || fail "repacking the package as $upgrade_version"
rm -rf "$work/repack"
say "booting the root's systemd"
unshare --pid --fork --mount "$work/boot.sh" "$root" "$cache/archives" >"$work/boot.log" 2>&1 &
unshare_pid=$!
for _ in $(seq 1 100); do
  systemd_pid=$(pgrep -P "$unshare_pid" 2>/dev/null | head -n 1 || true)
  [ -n "$systemd_pid" ] && [ "$(readlink "/proc/$systemd_pid/root" 2>/dev/null)" = "$root" ] && break
  systemd_pid=""
  sleep 0.1
done
[ -n "$systemd_pid" ] || { cat "$work/boot.log"; fail "systemd did not start"; }
inside() { nsenter -t "$systemd_pid" -m -p chroot "$root" "$@"; }
state=""
for _ in $(seq 1 150); do
  state=$(inside systemctl is-system-running 2>/dev/null || true)
  case "$state" in running|degraded) break ;; esac
  sleep 0.2
done
say "system state: $state"
[ "$state" = running ] || inside systemctl --failed --no-pager || true

# 5. Install and check inside the booted root; a new user's first run on the installed programs
# (the demo copies the package's files out of the root and starts the installed daemon itself,
# not the root's unit; the modem simulator comes from the test build); then remove and purge.
package="/var/tmp/install-test/$(basename "$deb")"
# The modem of the connection check inside: the test build's simulator, run from the host in the
# root's mount namespace on a pseudo-terminal of the root's own devpts, linked as the root's
# /dev/ttyUSB0 (a mount namespace of its own for the simulator puts that devpts at /dev/pts).
say "the modem simulator on a pseudo-terminal of the root"
nsenter -t "$systemd_pid" -m -- unshare -m sh -c \
  'mount --bind "$1/dev/pts" /dev/pts && mount --bind "$1/dev/pts/ptmx" /dev/ptmx && exec "$2" --scenario "$3" --link-dir "$1/dev"' \
  sh "$root" "$test_build/tools/modemsim/modemsim" "$src/tools/modemsim/scenarios/hsdpa-stick.json" >"$work/modemsim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do
  grep -q '^ready' "$work/modemsim.out" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^ready' "$work/modemsim.out" || { cat "$work/modemsim.out"; fail "the modem simulator did not start"; }
read -r _ _ _ _ sim_link < <(grep -m1 '^port [^ ]* at ' "$work/modemsim.out") || fail "the modem simulator has no AT port"
basename "${sim_link:-ttyUSB0}" >"$root/var/tmp/install-test/modem-port"
inside /root/install-checks.sh install "$package" "/var/tmp/install-test/$(basename "$upgrade_deb")" || fail "checks inside the root"
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
# The package's autopkgtest (debian/tests/installed) in the booted root, as its test bed runs it.
say "the autopkgtest debian/tests/installed inside the root"
inside env AUTOPKGTEST_TMP=/var/tmp /root/autopkgtest-installed || fail "the autopkgtest inside the root"
say "the first run on the installed programs ($(basename "$demo") --installed-from)"
demo_ok=true
"$demo" --simulator --installed-from="$root" --out="$test_build/test-artifacts/installed-first-run" || demo_ok=false
inside /root/install-checks.sh purge "$package" || fail "remove and purge inside the root"
$demo_ok || fail "the first run on the installed programs"
say "passed"
