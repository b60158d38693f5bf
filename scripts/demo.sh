#!/usr/bin/env bash
# Installs what is missing, builds, and runs the C examples against a test server on loopback.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing "${build_packages[@]}"
configure demo -DQUARVEL_BUILD_TESTS=OFF
cmake --build "$root/build/demo" --target quarvelTestServer UdpGreeter LogDivert
bin=$root/build/demo/bin

# The server prints its port, and ends by itself after the three sessions.
exec {from_server}< <(exec "$bin/quarvelTestServer" -connections 3 -seconds 60)
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
read -r -t 10 -u "$from_server" port
printf '\n== The test server listens on 127.0.0.1:%s\n' "$port"

run() {
    printf '\n== %s\n' "$*"
    "$bin/$1" -plugin/socket/hostname 127.0.0.1 -plugin/socket/port "$port" "${@:2}"
}
run UdpGreeter
run UdpGreeter -dispatch/connection/plugin/socket/useUdpForOneway true
run LogDivert -logLevel INFO

wait "$server"
trap - EXIT
printf '\n== The test server has stopped\n'
