#!/bin/sh
# Corvilo's start when the name server never answers (a computer offline whose resolv.conf still
# names the server of its last network): runs corvilo_start_bench in a private network and mount
# namespace whose resolv.conf names a local server that reads every query and answers none.
# Needs root (for the namespaces).
#
#   silent_name_server.sh <corvilo_start_bench> [rounds]
set -eu
bench=$(readlink -f "$1")
rounds=${2:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'nameserver 127.0.0.9\n' > "$dir/resolv.conf"
unshare -n -m sh -c '
  ip link set lo up
  python3 -c "
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((\"127.0.0.9\", 53))
while True:
    s.recv(512)
" &
  server=$!
  sleep 0.3
  mount --bind "$1/resolv.conf" /etc/resolv.conf
  getent hosts www.corvilo.com >/dev/null 2>&1 & lookup=$!
  sleep 1
  if kill -0 $lookup 2>/dev/null; then echo "name lookups now wait for an answer that never comes"; fi
  "$2" "$3"
  kill $server $lookup 2>/dev/null || true
' sh "$dir" "$bench" "$rounds"
