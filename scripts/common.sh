# Shared by the scripts beside it; source it.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# libomniorb4-dev: Debian's omnithread.h includes a header of it; nothing of it is linked.
build_packages=(g++ cmake ninja-build pkg-config zlib1g-dev libxerces-c-dev liblog4cplus-dev
                libomnithread4-dev libomniorb4-dev libsqlite3-dev)
test_packages=(libgtest-dev libgmock-dev clang-14 libclang-rt-14-dev llvm-14 python3 make)

# install_missing <package>...: installs as root; otherwise prints the line to run and fails.
install_missing() {
    local package missing=()
    for package in "$@"; do
        [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    if ((EUID != 0)); then
        echo "Some packages are missing. Install them, then run this command again:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    echo "== Installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure <name> <cmake option>...: sets up build/<name>.
configure() {
    cmake -S "$root" -B "$root/build/$1" -G Ninja --log-level=WARNING "${@:2}"
}
