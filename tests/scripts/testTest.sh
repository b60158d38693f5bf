#!/usr/bin/env bash
# Runs scripts/test.sh with stand-ins for dpkg-query, apt-get, cmake and ctest that only note
# their calls, so that nothing is installed or built. Prints each failed check; exit status 1 then.
set -uo pipefail
script=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get cmake ctest; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$stubs" >"$stubs/$tool"
done
# Every package is missing when MISSING is set, else installed.
printf '#!/bin/sh\n[ -n "${MISSING:-}" ] || printf installed\n' >"$stubs/dpkg-query"
chmod +x "$stubs"/*

failed=0
check() { # <what> <command>...
    local what=$1
    shift
    "$@" || { echo "FAILED: $what"; failed=1; }
}
count() { grep -c -- "$1" "$stubs/calls"; }

# names | packages missing | exit status | in the output | configurations built
cases=(
    "release bogus|yes|2|Usage: |"
    "bogus|yes|2|Usage: |"
    "release tsan release||0|== Passed: release tsan|release tsan"
    "asan asan||0|== Passed: asan|asan"
)
for row in "${cases[@]}"; do
    IFS='|' read -r names missing status shown built <<<"$row"
    : >"$stubs/calls"
    # shellcheck disable=SC2086 # the names are words
    output=$(MISSING=$missing PATH="$stubs:$PATH" bash "$script" $names 2>&1)
    got=$?
    check "'$names' ends with $status, not $got: $output" test "$got" -eq "$status"
    check "'$names' shows '$shown': $output" grep -qF -- "$shown" <<<"$output"
    if ((status != 0)); then
        check "'$names' installs nothing" test "$(count apt-get)" -eq 0
    fi
    for name in release asan tsan; do
        expected=0
        [[ " $built " == *" $name "* ]] && expected=1
        check "'$names' configures $name $expected times" \
            test "$(count "^cmake -S .* -B .*/build/$name ")" -eq "$expected"
    done
done
exit "$failed"
