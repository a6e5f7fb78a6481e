#!/usr/bin/env bash
# ./build.sh run   - install what is missing, build, start the program
# ./build.sh test  - install what is missing, build, run every test twice (plain and sanitized),
#                    then the Windows build's tests under Wine (CI runs this)
# ./build.sh test linux - the same for the Linux builds only, without the Windows half
# ./build.sh build - install what is missing and build only
# Each mode sets the options it means (-Werror, sanitizers) rather than taking those the build
# folder's cache kept from the mode before.
# ./build.sh windows - the same for 64-bit Windows: Qt for Windows once per machine (cached
#                      outside the checkout), the program, dist/*-win64.zip and *-setup.exe,
#                      dist/SHA256SUMS; signed with BRAVIK_SIGN_PFX (a PKCS#12 file) and
#                      BRAVIK_SIGN_PASSWORD_FILE (its password) when they are given
set -euo pipefail
cd "$(dirname "$0")"

# Debian 12 packages that building and running need, and beside them what only the tests (and
# the benchmarks and screenshots) use: Wine for the join scripts, X tools and window managers,
# file-system tools, the formatter, the peers the benchmarks measure against, MinGW for the
# certutil stand-in of the join script tests, age and npm for the age tests, strace for the
# tests of what reaches the disk. The Windows build adds MinGW's C++ compiler and binutils,
# NSIS for the installer, and what building Qt and libsodium from Debian's source takes.
PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libssl-dev libsodium-dev
          fonts-liberation)
TEST_PACKAGES=(wine wine64 xvfb xauth x11-utils xdotool xfwm4 openbox dbus-x11 clang-format
               desktop-file-utils fusefat exfat-fuse dosfstools exfatprogs imagemagick openssl time
               g++-mingw-w64-x86-64-posix age strace)
# The age test vectors come from the npm registry; a machine whose node brings its own npm
# (which Debian's npm package conflicts with) keeps it.
command -v npm >/dev/null || TEST_PACKAGES+=(npm)
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis osslsigncode
                  ninja-build dpkg-dev xz-utils wine wine64 autoconf automake libtool)
if [ "${1:-run}" = test ] && [ "${2:-}" = linux ]; then
    PACKAGES+=("${TEST_PACKAGES[@]}")
elif [ "${1:-run}" = test ]; then
    PACKAGES+=("${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}")
elif [ "${1:-run}" = windows ]; then
    PACKAGES+=("${WINDOWS_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
fi

jobs=${BRAVIK_JOBS:-$(nproc)}

configure_and_build() { # dir, extra cmake args...
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

# Every source, header, test and benchmark must be as clang-format writes it.
check_format() {
    find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
        xargs -0 clang-format --dry-run --Werror
}

run_tests() { # dir
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$1" --output-on-failure -j "$jobs"
}

# Qt for Windows, built on first use; its prefix.
windows_qt() {
    QT_JOBS=${QT_JOBS:-$jobs} tools/windows/qt.sh
}

# libsodium for Windows, built on first use from Debian's source; its prefix.
windows_sodium() {
    SODIUM_JOBS=${SODIUM_JOBS:-$jobs} tools/windows/sodium.sh
}

configure_and_build_windows() { # extra cmake args...
    local qt sodium
    qt=$(windows_qt)
    sodium=$(windows_sodium)
    cmake -S . -B build-win -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH="$qt" \
        -DBRAVIK_SODIUM_PREFIX="$sodium" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@" >/dev/null
    cmake --build build-win -j "$jobs"
}

case "${1:-run}" in
run)
    configure_and_build build -DBRAVIK_WERROR=OFF -DBRAVIK_SANITIZE=OFF
    exec ./build/bravik2000
    ;;
build)
    configure_and_build build -DBRAVIK_WERROR=OFF -DBRAVIK_SANITIZE=OFF
    ;;
test)
    check_format
    # The test builds refuse any warning.
    configure_and_build build -DBRAVIK_WERROR=ON -DBRAVIK_SANITIZE=OFF
    run_tests build
    configure_and_build build-asan -DBRAVIK_SANITIZE=ON -DBRAVIK_WERROR=ON
    # Any sanitizer finding ends the test program with a failure.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    run_tests build-asan
    if [ "${2:-}" = linux ]; then
        exit 0
    elif [ -n "${2:-}" ]; then
        echo "usage: $0 test [linux]" >&2
        exit 2
    fi
    # The same suite on Windows, under Wine; then the files both systems make, compared.
    configure_and_build_windows -DBRAVIK_WERROR=ON -DBRAVIK_SANITIZE=OFF
    run_tests build-win
    BRAVIK_WINDOWS_PROGRAM="$PWD/build-win/bravik2000.com" \
        ctest --test-dir build --output-on-failure -R '^cli_test_samefiles$'
    ;;
windows)
    configure_and_build_windows -DBRAVIK_WERROR=OFF -DBRAVIK_SANITIZE=OFF
    cmake --build build-win --target windows_package
    ;;
*)
    echo "usage: $0 [run|test [linux]|build|windows]" >&2
    exit 2
    ;;
esac
