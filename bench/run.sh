#!/usr/bin/env bash
# Runs the benchmarks against peer tools over the same data in the same run.
# Usage: bench/run.sh BUILD_DIR [BENCHMARK...]   (no name: all of them)
# It builds nothing: build first (cmake --build BUILD_DIR). BENCH_REPEAT=n (default 3) runs
# each side n times and reports the best and the median.
# Each benchmark is a function bench_<name> below; its name selects it on the command line.
set -euo pipefail

usage() {
    echo "usage: $0 BUILD_DIR [$(benchmarks | tr '\n' ' ' | sed 's/ $//')]" >&2
    exit 2
}

benchmarks() { declare -F | awk '{print $3}' | sed -n 's/^bench_//p'; }

# Scratch space in memory where there is one, so the disk does not decide the figures.
scratch_root() {
    if [[ -d /dev/shm && -w /dev/shm ]]; then echo /dev/shm; else echo /tmp; fi
}

need() {
    command -v "$1" >/dev/null || { echo "missing: $1" >&2; exit 1; }
}

# measure NAME COMMAND...: runs it once; sets LAST_SECONDS and LAST_RSS_KIB.
measure() {
    local name=$1
    shift
    local start end
    start=$(date +%s%N)
    /usr/bin/time -v -o "$WORK/$name.time" "$@" >"$WORK/$name.out"
    end=$(date +%s%N)
    LAST_SECONDS=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
    LAST_RSS_KIB=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/$name.time")
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 > a + 0) ? b : a }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

# Encode then decode a file of random bytes in place, against AES-128-CTR encryption and
# decryption by openssl over the same file.
bench_cipher() {
    need openssl
    local program="$BUILD_DIR/bench_cipher"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    local size=$((256 * 1024 * 1024))
    local data="$WORK/cipher.bin"
    head -c "$size" /dev/urandom >"$data"
    local digest
    digest=$(sha256sum <"$data")
    local key=000102030405060708090a0b0c0d0e0f
    local ours="" ours_rss="" peer="" peer_rss="" run ours_all="" peer_all=""
    for ((run = 1; run <= REPEAT; run++)); do
        measure ours "$program" "$data"
        [[ $(sha256sum <"$data") == "$digest" ]] || { echo "round trip changed the file" >&2; exit 1; }
        ours=$(min "$ours" "$LAST_SECONDS")
        ours_all+=" $LAST_SECONDS"
        ours_rss=$(max "$ours_rss" "$LAST_RSS_KIB")
        echo "run $run: ours $LAST_SECONDS s ($(tr '\n' ' ' <"$WORK/ours.out"))"

        measure enc openssl enc -aes-128-ctr -K "$key" -iv "$key" -in "$data" -out "$data.enc"
        local t=$LAST_SECONDS r=$LAST_RSS_KIB
        measure dec openssl enc -d -aes-128-ctr -K "$key" -iv "$key" -in "$data.enc" -out "$data.dec"
        cmp -s "$data" "$data.dec" || { echo "openssl round trip differs" >&2; exit 1; }
        rm -f "$data.enc" "$data.dec"
        t=$(awk -v a="$t" -v b="$LAST_SECONDS" 'BEGIN { printf "%.3f", a + b }')
        peer=$(min "$peer" "$t")
        peer_all+=" $t"
        peer_rss=$(max "$peer_rss" "$(max "$r" "$LAST_RSS_KIB")")
        echo "run $run: openssl enc + dec $t s"
    done
    local ratio median_ratio ours_median peer_median limit_kib=$(((size / 1024) + 32 * 1024))
    ours_median=$(median <<<"$ours_all")
    peer_median=$(median <<<"$peer_all")
    ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')
    median_ratio=$(awk -v a="$ours_median" -v b="$peer_median" 'BEGIN { printf "%.2f", a / b }')
    echo "cipher: 256 MiB file of random bytes in $(dirname "$data"), $REPEAT runs"
    echo "  ours, encode + decode in place:  best $ours s, median $ours_median s, peak RSS $(mib "$ours_rss")"
    echo "  openssl aes-128-ctr enc + dec:   best $peer s, median $peer_median s, peak RSS $(mib "$peer_rss")"
    echo "  time ratio (ours / openssl):     best $ratio, median $median_ratio   (goal <= 1.00)"
    echo "  peak memory goal: <= $(mib "$limit_kib")  -> $([[ $ours_rss -le $limit_kib ]] && echo met || echo MISSED)"
}

# The encode window's preview of a 1 GiB file, against head(1) and cat(1) on the same file.
bench_preview() {
    local program="$BUILD_DIR/bench_preview"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    QT_QPA_PLATFORM=offscreen "$program" --dir "$WORK" --runs "$REPEAT"
}

# Split and join through the split/join window against GNU split and cat: 1 GiB in 1440 KB
# parts and 31 MiB in 1 KB parts (31744 of them) in memory. DISK=folder adds 256 MiB in 1440 KB
# parts in a folder on a real disk, where our side ends with its files on the disk, so the
# peers are followed by sync of their output (split ... && sync PARTS, cat ... && sync F).
bench_splitjoin() {
    need split
    local program="$BUILD_DIR/bench_splitjoin"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    QT_QPA_PLATFORM=offscreen "$program" --dir "$WORK" --mib 1024 --part 1474560 --rounds "$REPEAT"
    QT_QPA_PLATFORM=offscreen "$program" --dir "$WORK" --mib 31 --part 1024 --rounds "$REPEAT"
    if [[ -n ${DISK:-} ]]; then
        QT_QPA_PLATFORM=offscreen "$program" --dir "$DISK" --mib 256 --part 1474560 \
            --rounds "$REPEAT" --sync-peers
    fi
}

# The progress bar's repaint, against QProgressBar's.
bench_progress() {
    local program="$BUILD_DIR/bench_progress"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    QT_QPA_PLATFORM=offscreen "$program"
}

# Main: checks everything first, then runs the chosen benchmarks in order.
[[ $# -ge 1 ]] || usage
BUILD_DIR=$(cd "$1" && pwd) || usage
shift
REPEAT=${BENCH_REPEAT:-3}
selected=("$@")
[[ ${#selected[@]} -gt 0 ]] || mapfile -t selected < <(benchmarks)
for name in "${selected[@]}"; do
    declare -F "bench_$name" >/dev/null || { echo "unknown benchmark: $name" >&2; usage; }
done
WORK=$(mktemp -d "$(scratch_root)/bravik-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
for name in "${selected[@]}"; do
    "bench_$name"
done
