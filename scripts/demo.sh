#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example programs against a test server on
# loopback: a subscriber and a publisher talking to each other, the empty-content check, then the
# C examples. It ends by itself within a minute.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing "${build_packages[@]}"
configure demo -DQUARVEL_BUILD_TESTS=OFF
cmake --build "$root/build/demo" --target quarvelTestServer UdpGreeter LogDivert PublishTool \
    SubscribeTool EmptyContentCheck
bin=$root/build/demo/bin

# The C++ programs' client queue file and log configuration go here.
run=$(mktemp -d)
cat >"$run/log4cplus.properties" <<'EOF'
log4cplus.rootLogger=INFO, console
log4cplus.appender.console=log4cplus::ConsoleAppender
log4cplus.appender.console.ImmediateFlush=true
log4cplus.appender.console.layout=log4cplus::PatternLayout
log4cplus.appender.console.layout.ConversionPattern=%-5p %m%n
EOF

# The server prints its port; the last step below tells it to end.
exec {from_server}< <(exec "$bin/quarvelTestServer" -seconds 60)
server=$!
subscriber=
cleanup() {
    kill "$server" $subscriber 2>/dev/null || true
    rm -rf "$run"
}
trap cleanup EXIT
read -r -t 10 -u "$from_server" port
printf '\n== The test server listens on 127.0.0.1:%s\n' "$port"

at=(-plugin/socket/hostname 127.0.0.1 -plugin/socket/port "$port")
cpp=("${at[@]}" -quarvel/logging/configFileName "$run/log4cplus.properties"
     -queue/connection/url "$run/quarvelClientCpp.db")

# run <program> <option>...: runs it in the foreground, each line marked with its name. The
# options for the server's address and, for the C++ programs, cpp's are added, and not shown.
run() {
    local program=$1 with=("${at[@]}")
    shift
    [[ $program == *Tool || $program == EmptyContentCheck ]] && with=("${cpp[@]}")
    printf '\n== %s' "$program"
    (($#)) && printf ' %q' "$@"
    printf '\n'
    timeout 30 "$bin/$program" "${with[@]}" "$@" 2>&1 | sed -u "s/^/[$program] /"
}

printf '\n== SubscribeTool -interactive false -oid demo  (in the background)\n'
timeout 40 "$bin/SubscribeTool" "${cpp[@]}" -interactive false -oid demo > \
    >(tee "$run/subscriber.out" | sed -u 's/^/[SubscribeTool] /') 2>&1 &
subscriber=$!
for _ in $(seq 200); do
    # The file appears only once tee has started.
    grep -qs 'I will exit when the publisher destroys the topic' "$run/subscriber.out" && break
    sleep 0.1
done

# Three messages, half a second apart, with a client property; the erase at the end makes the
# subscriber end after it has printed the topic's ERASED notification.
run PublishTool -interactive false -oid demo -numPublish 3 -sleep 500 \
    -content 'Hello #%counter' -clientProperty.key StringKey -clientProperty.value 'from the demo'
wait "$subscriber"
subscriber=
printf '\n== SubscribeTool has ended\n'

run EmptyContentCheck

run UdpGreeter
run UdpGreeter -dispatch/connection/plugin/socket/useUdpForOneway true
run LogDivert -logLevel INFO

# The administrative message that stops a server, answered before it goes.
run PublishTool -interactive false -sleep 0 -oid '__cmd:?exit=0' -doErase false \
    -disconnect false
wait "$server"
printf '\n== The test server has stopped\n'
