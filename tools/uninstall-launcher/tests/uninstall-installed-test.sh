#!/usr/bin/env bash
# Installs the build below a temporary root (cmake --install with DESTDIR), runs the installed
# uninstall script against that root and checks that nothing of the installation is left while
# the user's files beside it stay.
# Arguments: cmake, the build folder, the prefix, the full libexec folder, the full sbin folder.
set -euo pipefail
cmake=$1 build=$2 prefix=${3%/} libexec=$4 sbindir=$5
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
listing() { (cd "$root" && find . \( -type f -o -type l \) -printf '/%P\n' | LC_ALL=C sort); }

env -u CORVILO_ROOT DESTDIR="$root" "$cmake" --install "$build" >"$work/install.log" 2>&1 \
  || { tail -n 30 "$work/install.log"; fail "cmake --install"; }
script=$root$libexec/corvilo-uninstall.sh
manifest=$root$libexec/install-manifest
[ -f "$manifest" ] || fail "no $manifest"

# The list names exactly the files and links that the installation put down, itself included.
listing >"$work/installed"
LC_ALL=C sort "$manifest" >"$work/listed"
diff -u "$work/installed" "$work/listed" || fail "the list differs from the installed files"
grep -q ' ' "$manifest" || fail "no path with a space in the list"

# Stand-ins for the system's tools: the package corvilo is installed and owns $FAKE_DPKG_OWNS.
fake=$work/bin
mkdir "$fake"
cat >"$fake/dpkg-query" <<'EOF'
#!/bin/sh
case "$1" in
  -W) printf 'install ok installed' ;;
  -S) [ "$2" = "$FAKE_DPKG_OWNS" ] || { echo "dpkg-query: no path found matching pattern $2" >&2; exit 1; }
      echo "corvilo: $2" ;;
esac
EOF
printf '#!/bin/sh\necho "${0##*/} $*" >>"$CALLS"\n' >"$fake/apt-get"
cp "$fake/apt-get" "$fake/systemctl"
chmod 755 "$fake"/*
export CALLS=$work/calls
run() { # <folder to run in> <script>: the script as uninstall-launcher runs it, below the root
  (cd "$1" && env CORVILO_ROOT="$root" PATH="$fake:$PATH" /bin/sh "$2") >"$work/out" 2>&1
}

# Installed from the package: the package manager removes it, nothing else happens.
export FAKE_DPKG_OWNS=$script
run "$work" "$script" || { cat "$work/out"; fail "the package's removal failed"; }
[ "$(cat "$CALLS")" = "apt-get remove -y corvilo" ] || fail "calls for the package: $(cat "$CALLS")"
listing | diff -q - "$work/installed" >/dev/null || fail "files removed beside the package manager"
rm "$CALLS"

# Without the list: a clear message and a failure.
mkdir "$work/copy"
cp "$script" "$work/copy/"
if run "$work" "$work/copy/corvilo-uninstall.sh"; then fail "success without the list"; fi
grep -q "install-manifest is missing" "$work/out" || { cat "$work/out"; fail "no message for the missing list"; }

# What the user put beside the installation, an installed file the user replaced by a link to
# a folder of theirs, and a line that is no absolute path (a file of that name where it runs).
mkdir -p "$work/mine" "$work/cwd/relative"
echo mine >"$work/mine/keep"
echo mine >"$work/cwd/relative/file"
[ -d "$root$prefix/share/applications" ] || fail "no shared folder $prefix/share/applications"
echo mine >"$root$prefix/share/applications/my-tool.desktop"
program=$(grep -m 1 "^$prefix/bin/" "$manifest")
rm "$root$program"
ln -s "$work/mine" "$root$program"
printf '\nrelative/file\n' >>"$manifest"

export FAKE_DPKG_OWNS=/nowhere
run "$work/cwd" "$script" || { cat "$work/out"; fail "the uninstall script failed"; }
grep -q '"relative/file".*not an absolute path' "$work/out" || { cat "$work/out"; fail "no message for the relative line"; }
# The daemon's units are this installation's own: their names (the socket and the service) are
# disabled below the root.
[ "$(cat "$CALLS")" = "systemctl --root=$root disable qxnetmgrd.socket qxnetmgrd.service" ] || fail "calls: $(cat "$CALLS")"
rm "$CALLS"

left=$(listing)
[ "$left" = "$prefix/share/applications/my-tool.desktop" ] || fail "left: $left"
left=$(cd "$root" && find . -iname '*corvilo*')
[ -z "$left" ] || fail "left: $left"
[ -f "$work/mine/keep" ] && [ -f "$work/cwd/relative/file" ] || fail "removed a file of the user"
[ -d "$root$sbindir" ] || fail "removed the standard folder $sbindir"

# Beside the package, whose unit has the same name: the name stays enabled for the package.
root=$work/root2
env -u CORVILO_ROOT DESTDIR="$root" "$cmake" --install "$build" >"$work/install.log" 2>&1 \
  || { tail -n 30 "$work/install.log"; fail "cmake --install again"; }
own_unit=$(grep -m 1 '/systemd/system/qxnetmgrd\.service$' "$root$libexec/install-manifest") \
  || fail "no unit in the list"
package_unit=/lib/systemd/system/qxnetmgrd.service
if [ "$own_unit" != "$package_unit" ]; then
  mkdir -p "$root${package_unit%/*}"
  echo "[Unit]" >"$root$package_unit"
  run "$work" "$root$libexec/corvilo-uninstall.sh" || { cat "$work/out"; fail "the uninstall script failed beside the package"; }
  [ ! -e "$CALLS" ] || fail "beside the package the script called $(cat "$CALLS")"
  grep -q "Leaving qxnetmgrd.service enabled: $package_unit" "$work/out" || { cat "$work/out"; fail "no word of the package's unit"; }
  [ -f "$root$package_unit" ] || fail "removed the package's unit"
  [ ! -e "$root$own_unit" ] || fail "left its own unit"
fi
echo "passed"
