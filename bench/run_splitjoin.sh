#!/bin/sh
# Split and join of a large file against GNU split and cat.
#   bench/run_splitjoin.sh [build-dir]          1 GiB on /dev/shm (memory: the flush is free)
#   DISK=/var/tmp bench/run_splitjoin.sh        and 256 MiB on that disk folder as well,
#                                               where every part is flushed and cat/split do not
set -eu
build=${1:-build}
bench="$build/bench_splitjoin"
if [ ! -x "$bench" ]; then
    echo "build first: cmake --build $build --target bench_splitjoin" >&2
    exit 1
fi
command -v split >/dev/null && command -v cat >/dev/null && [ -x /usr/bin/time ] || {
    echo "needs GNU split, cat and /usr/bin/time (Debian packages coreutils and time)" >&2
    exit 1
}
echo "== splitjoin"
"$bench" --dir "${SHM:-/dev/shm}" --mib 1024 --part 1474560 --rounds "${ROUNDS:-5}"
if [ -n "${DISK:-}" ]; then
    "$bench" --dir "$DISK" --mib 256 --part 1474560 --rounds 3
fi
