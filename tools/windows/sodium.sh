#!/usr/bin/env bash
# Builds libsodium for 64-bit Windows, as a static library, from Debian's own source package,
# once per machine, into a cache outside the checkout. Prints the finished prefix on standard
# output and everything else on standard error.
#   BRAVIK_CACHE  where the cache lives (default /var/cache/bravik2000)
#   SODIUM_JOBS   parallel compile jobs (default 4)
set -euo pipefail
exec 3>&1 1>&2
cache=${BRAVIK_CACHE:-/var/cache/bravik2000}
jobs=${SODIUM_JOBS:-4}
host=x86_64-w64-mingw32

# Static, so the program carries it and the package needs no DLL more; the tests are Linux's
# business here (the program's own tests run it under Wine).
options=(
    --host=$host
    --enable-static
    --disable-shared
    --disable-dependency-tracking
    --with-pic
)

me=sodium.sh
# shellcheck source=tools/windows/debian-source.sh
. "$(dirname "$0")/debian-source.sh"


ensure_packages gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 make dpkg-dev autoconf automake \
    libtool
ensure_deb_src
# The cache's name carries the source version and a hash of the options and the compiler, so
# a new Debian revision (a security fix) or a new compiler builds anew.
version=$(apt-cache showsrc libsodium 2>/dev/null | awk '/^Version:/ { print $2; exit }')
if [ -z "$version" ]; then
    echo "sodium.sh: apt knows no source package libsodium" >&2
    exit 1
fi
hash=$( { printf '%s\n' "$version" "${options[@]}"; $host-gcc-posix --version | head -1; } |
        sha256sum | cut -c1-12)
prefix=$cache/sodium-$version-mingw64-$hash
stamp=$prefix/.bravik-complete

if [ -f "$stamp" ]; then
    echo "$prefix" >&3
    exit 0
fi

mkdir -p "$cache"
# One build at a time; a second caller waits and then finds the finished one.
exec 9>"$cache/.lock-sodium-$hash"
flock 9
if [ -f "$stamp" ]; then
    echo "$prefix" >&3
    exit 0
fi

work=$cache/work-sodium-$hash
# Whatever an interrupted run left is not to be trusted.
rm -rf "$work" "$prefix"
mkdir -p "$work"
cd "$work"
echo "sodium.sh: fetching the libsodium $version source"
# apt checks every file it fetches against the archive's signed index.
apt-get source -qq --download-only "libsodium=$version" >/dev/null
dsc=$(ls ./libsodium_*.dsc | head -1)
# Debian's patches carry its fixes, which the Windows build wants too.
dpkg-source -x "$dsc" src >/dev/null
cd src
# Debian's source carries no configure script; its own build makes one, as here.
autoreconf -fi >"$work/autoreconf.log" 2>&1 || {
    tail -40 "$work/autoreconf.log" >&2
    exit 1
}
echo "sodium.sh: configuring for $host (log: $work/configure.log)"
CC=$host-gcc-posix ./configure "${options[@]}" --prefix="$prefix" >"$work/configure.log" 2>&1 || {
    tail -40 "$work/configure.log" >&2
    exit 1
}
echo "sodium.sh: building with $jobs jobs (log: $work/build.log)"
make -j "$jobs" >"$work/build.log" 2>&1 || {
    tail -40 "$work/build.log" >&2
    exit 1
}
make install >"$work/install.log" 2>&1 || {
    tail -40 "$work/install.log" >&2
    exit 1
}
date -u +%FT%TZ >"$stamp"
rm -rf "$work"
echo "sodium.sh: libsodium for Windows is ready in $prefix"
echo "$prefix" >&3
