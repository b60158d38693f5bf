#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three times: optimised, under
# ASan+UBSan (with the fuzzer) and under TSan. The optimised run also installs the kit into
# build/release and builds and runs programs against that tree. Name some of release, asan, tsan
# to run only those. A configuration that fails does not stop the others; the failed ones are
# listed at the end and the status is non-zero.
set -euo pipefail
source "$(dirname "$0")/common.sh"

# The names are checked before anything is installed; one given twice runs once.
(($#)) || set -- release asan tsan
names=()
for name in "$@"; do
    case $name in
    release | asan | tsan) [[ " ${names[*]} " == *" $name "* ]] || names+=("$name") ;;
    *) echo "Usage: $0 [release] [asan] [tsan]" >&2; exit 2 ;;
    esac
done
set -- "${names[@]}"

install_missing "${build_packages[@]}" "${test_packages[@]}"

clang=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug)
failed=()
for name in "$@"; do
    case $name in
    release) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVEL_TEST_INSTALL=ON) ;;
    asan) options=("${clang[@]}" -DQUARVEL_SANITIZE=address,undefined) ;;
    tsan) options=("${clang[@]}" -DQUARVEL_SANITIZE=thread) ;;
    esac
    echo "== $name"
    # set -e does not act inside a function called as an if's condition, hence the &&.
    if ! { configure "$name" -DQUARVEL_WERROR=ON "${options[@]}" &&
        cmake --build "$root/build/$name" &&
        ctest --test-dir "$root/build/$name" -j "$(nproc)" --output-on-failure --no-tests=error; }; then
        echo "== $name failed"
        failed+=("$name")
    fi
done

if ((${#failed[@]})); then
    echo "== Failed: ${failed[*]}" >&2
    exit 1
fi
echo "== Passed: $*"
