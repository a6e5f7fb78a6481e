#!/usr/bin/env bash
# Builds Qt's base modules for 64-bit Windows from Debian's own qt6-base source, once per
# machine, into a cache outside the checkout. Prints the finished Qt's prefix on standard output
# and everything else on standard error.
#   BRAVIK_CACHE  where the cache lives (default /var/cache/bravik2000)
#   QT_JOBS       parallel compile jobs (default 6)
set -euo pipefail
exec 3>&1 1>&2
root=$(cd "$(dirname "$0")/../.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cache=${BRAVIK_CACHE:-/var/cache/bravik2000}
jobs=${QT_JOBS:-6}
qt_version=6.4.2

# What Windows needs of Qt, and no more. Debian's source lacks src/3rdparty/wintab, so the
# tablet events go; the Windows platform plugin of this version does not compile with OpenGL
# off, so it stays (as "dynamic", nothing to install on Windows).
options=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_EXAMPLES=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_network=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_system_zlib=OFF
    -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_png=OFF
    -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_freetype=OFF
    -DFEATURE_tabletevent=OFF
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
)

me=qt.sh
# shellcheck source=tools/windows/debian-source.sh
. "$(dirname "$0")/debian-source.sh"

# The cache's name carries the version and a hash of the options, the toolchain file and
# the compiler, so a change of any of them builds a new Qt.
ensure_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build perl dpkg-dev \
    qt6-base-dev qt6-base-dev-tools xz-utils
hash=$( { printf '%s\n' "${options[@]}"; cat "$toolchain"; x86_64-w64-mingw32-g++-posix --version | head -1; } |
        sha256sum | cut -c1-12)
prefix=$cache/qt-$qt_version-mingw64-$hash
stamp=$prefix/.bravik-complete

if [ -f "$stamp" ]; then
    echo "$prefix" >&3
    exit 0
fi

mkdir -p "$cache"
# One build at a time; a second caller waits and then finds the finished one.
exec 9>"$cache/.lock-$hash"
flock 9
if [ -f "$stamp" ]; then
    echo "$prefix" >&3
    exit 0
fi

ensure_deb_src
work=$cache/work-$hash
# Whatever an interrupted run left is not to be trusted.
rm -rf "$work" "$prefix"
mkdir -p "$work"
cd "$work"
echo "qt.sh: fetching the qt6-base source"
# apt checks every file it fetches against the archive's signed index; dpkg-source then warns
# only that the uploader's own signature is not in this machine's keyring.
apt-get source -qq --download-only qt6-base >/dev/null
dsc=$(ls ./qt6-base_"$qt_version"*.dsc 2>/dev/null | head -1)
if [ -z "$dsc" ]; then
    echo "qt.sh: the archive's qt6-base is not $qt_version:" ./qt6-base_*.dsc >&2
    exit 1
fi
# Debian's patches carry its security fixes, which the Windows build wants too.
dpkg-source -x "$dsc" src >/dev/null
srcdir=$work/src
echo "qt.sh: configuring Qt $qt_version for Windows in $work/build"
cmake -S "$srcdir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${options[@]}" >"$work/configure.log" 2>&1 || {
    tail -40 "$work/configure.log" >&2
    exit 1
}
echo "qt.sh: building with $jobs jobs (log: $work/build.log)"
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 || {
    tail -40 "$work/build.log" >&2
    exit 1
}
cmake --install "$work/build" >"$work/install.log" 2>&1 || {
    tail -40 "$work/install.log" >&2
    exit 1
}
date -u +%FT%TZ >"$stamp"
rm -rf "$work"
echo "qt.sh: Qt for Windows is ready in $prefix"
echo "$prefix" >&3
