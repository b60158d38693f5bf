#!/usr/bin/env bash
# checkHeaders.sh <include dir> <pkg-config dir> <C compiler> <C++ compiler>
# Compiles every installed header alone, with only the include paths of its library's pkg-config
# file (C headers also as C++), and fails when one pulls in a header from outside the tree that
# is not one of the C or C++ standard library or the system's: such a header, Xerces-C's say, is
# not a declared dependency and a user may not have it.
set -euo pipefail
export include=$1 PKG_CONFIG_LIBDIR=$2 cc=$3 cxx=$4 work
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {
    local header=$1 library=${1%%/*} flags
    flags=$(pkg-config --cflags "$library") || return 1
    local common=(-Wall -Wextra -Werror $flags -c -o /dev/null -MD -MT "$header")
    if [[ $library != quarvelClient ]]; then
        printf '#include <%s>\n' "$header" |
            $cc -std=c11 -x c "${common[@]}" -MF "$work/${header//\//_}.c.d" - ||
            { echo "FAILED as C: $header" >&2; return 1; }
    fi
    printf '#include <%s>\n' "$header" |
        $cxx -std=c++17 -x c++ "${common[@]}" -MF "$work/${header//\//_}.cpp.d" - ||
        { echo "FAILED as C++: $header" >&2; return 1; }
}
export -f check

headers=$(cd "$include" && find quarvelClientC quarvelQueueC quarvelClient -name '*.h' | sort)
echo "$(wc -l <<<"$headers") headers"
xargs -P 4 -I{} bash -c 'check "$1"' _ {} <<<"$headers"

# The files that a dependency file names, as real paths; its target is the header checked.
deps() { tr -s ' \\' '\n\n' <"$1" | grep '^/' | xargs -r realpath -e; }
tree=$(realpath "$include")
outside=$(for d in "$work"/*.d; do deps "$d"; done | sort -u | grep -v "^$tree/" || true)
dpkg -S $outside >"$work/owners"
allowed='^(libc6-dev|linux-libc-dev|libstdc\+\+-[0-9]+-dev|libgcc-[0-9]+-dev|libclang-common-[0-9]+-dev)(:[a-z0-9]+)?: '
if grep -Ev "$allowed" "$work/owners" >"$work/foreign"; then
    echo "Installed headers that need headers of packages which are no declared dependency:" >&2
    sed 's/^[^ ]* //' "$work/foreign" >"$work/foreignPaths"
    for d in "$work"/*.d; do
        if used=$(deps "$d" | grep -Fxf "$work/foreignPaths"); then
            echo "  $(sed -n '1s/:.*//p' "$d"): $(grep -Ff <(echo "$used") "$work/foreign" |
                                                 sed 's/: .*//' | sort -u | xargs)" >&2
        fi
    done
    exit 1
fi
echo "$(wc -l <<<"$outside") headers of the standard libraries and the system used, from:" \
     "$(sed 's/: .*//' "$work/owners" | sort -u | xargs)"
