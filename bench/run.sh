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
best() { tr ' ' '\n' | grep . | sort -n | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 > a + 0) ? b : a }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

# Encode and decode of a 256 MiB file of random bytes, each against AES-128-CTR encryption or
# decryption by openssl over the same file, in the scratch folder and (DISK=folder) on a real
# disk, where openssl's output is followed by a sync of that file, as ours flushes its own.
# Then the memory an encode and decode take beyond the idle program, at 256 MiB, at 1 GiB and
# at a sparse file of 4.5 GiB.
bench_cipher() {
    need openssl
    local program="$BUILD_DIR/bench_cipher"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    cipher_times "$WORK"
    if [[ -n ${DISK:-} ]]; then
        (
            local folder
            folder=$(mktemp -d "$DISK/bravik-bench.XXXXXX")
            trap 'rm -rf "$folder"' EXIT
            cipher_times "$folder"
        )
    fi
    echo "cipher memory: growth of the peak resident memory over the idle program (goal <= 64 MiB)"
    cipher_memory "256 MiB of random bytes" random 256
    cipher_memory "1 GiB of random bytes" random 1024
    cipher_memory "4.5 GiB sparse file" sparse 4608
}

# value KEY FILE: the number after KEY in the output of bench_cipher.
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

cipher_times() { # folder
    local data="$1/cipher.bin"
    head -c $((256 * 1024 * 1024)) /dev/urandom >"$data"
    local digest
    digest=$(sha256sum <"$data")
    local key=000102030405060708090a0b0c0d0e0f run t
    local enc_all="" dec_all="" peer_enc_all="" peer_dec_all=""
    for ((run = 1; run <= REPEAT; run++)); do
        measure ours "$program" "$data"
        [[ $(sha256sum <"$data") == "$digest" ]] || { echo "round trip changed the file" >&2; exit 1; }
        enc_all+=" $(value encode_seconds "$WORK/ours.out")"
        dec_all+=" $(value decode_seconds "$WORK/ours.out")"
        measure enc sh -c 'openssl enc -aes-128-ctr -K "$2" -iv "$2" -in "$1" -out "$1.enc" && sync "$1.enc"' \
            sh "$data" "$key"
        peer_enc_all+=" $LAST_SECONDS"
        measure dec sh -c 'openssl enc -d -aes-128-ctr -K "$2" -iv "$2" -in "$1.enc" -out "$1.dec" && sync "$1.dec"' \
            sh "$data" "$key"
        peer_dec_all+=" $LAST_SECONDS"
        cmp -s "$data" "$data.dec" || { echo "openssl round trip differs" >&2; exit 1; }
        rm -f "$data.enc" "$data.dec"
        echo "run $run: ours encode $(value encode_seconds "$WORK/ours.out") s, decode $(value decode_seconds "$WORK/ours.out") s;" \
            "openssl enc + sync $(awk "{print \$NF}" <<<"$peer_enc_all") s, dec + sync $LAST_SECONDS s"
    done
    rm -f "$data"
    local eb db peb pdb em dm pem pdm
    eb=$(best <<<"$enc_all") db=$(best <<<"$dec_all") peb=$(best <<<"$peer_enc_all") pdb=$(best <<<"$peer_dec_all")
    em=$(median <<<"$enc_all") dm=$(median <<<"$dec_all") pem=$(median <<<"$peer_enc_all") pdm=$(median <<<"$peer_dec_all")
    echo "cipher: 256 MiB file of random bytes in $(dirname "$data"), $REPEAT runs (best / median seconds)"
    echo "  encode: ours $eb / $em, openssl enc $peb / $pem  -> ratio best $(ratio "$eb" "$peb"), median $(ratio "$em" "$pem")   (goal <= 1.00)"
    echo "  decode: ours $db / $dm, openssl dec $pdb / $pdm  -> ratio best $(ratio "$db" "$pdb"), median $(ratio "$dm" "$pdm")   (goal <= 1.00)"
}

cipher_memory() { # label, random|sparse, MiB
    local data="$WORK/memory.bin"
    if [[ $2 == sparse ]]; then
        truncate -s "${3}M" "$data"
    else
        head -c $(($3 * 1024 * 1024)) /dev/urandom >"$data"
    fi
    "$program" "$data" >"$WORK/memory.out"
    local idle peak growth
    idle=$(value idle_rss_kib "$WORK/memory.out")
    peak=$(value peak_rss_kib "$WORK/memory.out")
    growth=$((peak - idle))
    echo "  $1: idle $(mib "$idle"), peak $(mib "$peak"), growth $(mib "$growth")" \
        "-> $([[ $growth -le $((64 * 1024)) ]] && echo met || echo MISSED)"
    rm -f "$data"
}

# The encode window's preview of a 1 GiB file, against head(1) and cat(1) on the same file.
bench_preview() {
    local program="$BUILD_DIR/bench_preview"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    QT_QPA_PLATFORM=offscreen "$program" --dir "$WORK" --runs "$REPEAT"
}

# Split and join through the split/join window against GNU split and cat, as one table:
# 1 GiB in 1440 KB parts and 31 MiB in 1 KB parts (31744 of them), in memory (the scratch
# folder) and on the machine's disk (DISK=folder, /var/tmp unless set; DISK=none leaves it
# out). On the disk our side ends with every part (split) or the target (join) on the disk, so
# the peers are followed by sync of their output (split ... && sync PARTS, cat ... && sync F).
# Then what the checksum file costs our split and join of 1 GiB (with / without, in turns in
# the same rounds), the system calls per part of the tiny parts' split and join (strace -f -c,
# ours and the peers'), and our peak memory above the idle window. Ratios are ours / peer,
# best and median of REPEAT rounds; ours is the run inside its process.
bench_splitjoin() {
    need split
    local program="$BUILD_DIR/bench_splitjoin"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    local disk=${DISK:-/var/tmp}
    [[ $disk == none || -d $disk ]] || { echo "DISK=$disk is no folder" >&2; exit 1; }
    local table="$WORK/splitjoin.table"
    : >"$table"
    splitjoin_case "memory (${WORK%/*})" 1024 1474560 --checksum-cost
    splitjoin_case "memory (${WORK%/*})" 31 1024 --syscalls
    if [[ $disk != none ]]; then
        splitjoin_case "disk ($disk)" 1024 1474560 --sync-peers
        splitjoin_case "disk ($disk)" 31 1024 --sync-peers
    fi
    echo
    echo "splitjoin: ours / peer, $REPEAT rounds (goal <= 1.00; checksums: with / without, goal <= 1.10)"
    awk -F'|' '{ printf "  %-62s | %-17s | %s\n", $1, $2, $3 }' \
        <(printf 'case|ours/peer best|ours/peer median\n'; cat "$table")
    grep -h '^syscalls' "$WORK"/splitjoin-*.out | sed 's/^syscalls/  system calls/' || true
    grep -h '^memory' "$WORK"/splitjoin-*.out | sed 's/^/  /' || true
}

splitjoin_case() { # where mib part [bench_splitjoin options...]
    local where=$1 mib=$2 part=$3
    shift 3
    local folder=$WORK
    [[ $where == disk* ]] && folder=${DISK:-/var/tmp}
    local size="1 GiB in 1440 KB parts"
    [[ $mib == 31 ]] && size="31 MiB in 1 KB parts"
    local out="$WORK/splitjoin-$(wc -l <"$WORK/splitjoin.table").out"
    QT_QPA_PLATFORM=offscreen "$program" --dir "$folder" --mib "$mib" --part "$part" \
        --rounds "$REPEAT" "$@" | tee "$out.full"
    awk -v size="$size" -v where="$where" '
        $1 == "result" && ($2 == "split" || $2 == "join") {
            printf "%s %s, %s|%s|%s\n", $2, size, where, $3, $4
        }
        $1 == "result" && $2 ~ /-checksums$/ {
            w = $2; sub(/-checksums$/, "", w)
            printf "checksums: %s %s, %s|%s|%s\n", w, size, where, $3, $4
        }' "$out.full" >>"$WORK/splitjoin.table"
    awk -v size="$size" -v where="$where" '
        $1 == "result" && $2 ~ /^syscalls-/ {
            w = $2; sub(/^syscalls-/, "", w); $1 = ""; $2 = ""; sub(/^ +/, "")
            printf "syscalls, %s of %s, %s: bravik %s\n", w, size, where, $0
        }
        $1 == "result" && $2 == "memory" {
            printf "memory, %s, %s: %s MiB above the idle window (goal <= 32)\n", size, where, $3
        }' "$out.full" >"$out"
}

# What the checksum file costs: the same split and join through the window without and with
# it, 1 GiB in 1440 KB parts in memory and (DISK=folder) 256 MiB on a real disk with the peers
# synced. The two alternate, REPEAT times three rounds each, so that both meet the machine in
# the same states; the figures are the best and the median of each side's best rounds. The
# "with" runs' peer is GNU split followed by sha256sum of its parts.
bench_checksums() {
    need split
    need sha256sum
    local program="$BUILD_DIR/bench_splitjoin"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    checksum_cost "$WORK" 1024 1.1
    if [[ -n ${DISK:-} ]]; then
        checksum_cost "$DISK" 256 1.05 --sync-peers
    fi
}

checksum_cost() { # folder mib goal [bench_splitjoin options...]
    local folder=$1 mib=$2 goal=$3
    shift 3
    local lines="$WORK/checksums.lines" run side
    : >"$lines"
    for ((run = 1; run <= REPEAT; run++)); do
        for side in without with; do
            local options=("$@")
            [[ $side == with ]] && options+=(--checksums)
            QT_QPA_PLATFORM=offscreen "$program" --dir "$folder" --mib "$mib" --part 1474560 \
                --rounds 3 "${options[@]}" | tee "$WORK/checksums-$side.out"
            awk -v side="$side" '$2 == "run" { print side, $1, $4 }' "$WORK/checksums-$side.out" \
                >>"$lines"
        done
    done
    local what
    for what in split join; do
        local without with
        without=$(awk -v w="$what" '$1 == "without" && $2 == w { print $3 }' "$lines" | tr '\n' ' ')
        with=$(awk -v w="$what" '$1 == "with" && $2 == w { print $3 }' "$lines" | tr '\n' ' ')
        awk -v w="$what" -v mib="$mib" -v folder="$folder" -v goal="$goal" \
            -v bw="$(min_of $without)" -v bc="$(min_of $with)" \
            -v mw="$(echo "$without" | median)" -v mc="$(echo "$with" | median)" 'BEGIN {
                printf "checksums: %s of %s MiB on %s, with / without, best and median: %.2f / %.2f (goal <= %s)\n",
                    w, mib, folder, bc / bw, mc / mw, goal
            }'
    done
}

min_of() { printf '%s\n' "$@" | sort -n | head -1; }

# The progress bar's repaint, against QProgressBar's.
bench_progress() {
    local program="$BUILD_DIR/bench_progress"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    QT_QPA_PLATFORM=offscreen "$program"
}

# The making of the join script of thousands of parts, JoinScript::lines() alone and with its
# file written (write), for 31744 and 32766 parts of 1 KB, in the scratch folder. GNU split
# writes no script: its whole split of 31 MiB into 1 KB parts, in the same run, is set beside
# it, so the figure is what the script adds to a run as long as the peer's.
bench_scripttext() {
    need split
    local program="$BUILD_DIR/bench_scripttext"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    "$program" --dir "$WORK" --rounds 20 >"$WORK/scripttext.out"
    local folder="$WORK/scripttext-split" run peer_all=""
    mkdir -p "$folder"
    head -c $((31744 * 1024)) /dev/urandom >"$folder/f"
    for ((run = 1; run <= REPEAT; run++)); do
        rm -f "$folder"/f.*
        measure peer split -b 1024 -a 5 -d "$folder/f" "$folder/f."
        peer_all+=" $LAST_SECONDS"
    done
    rm -rf "$folder"
    awk -v peer="$(median <<<"$peer_all")" '$1 == "result" {
        printf "scripttext %s: best %.2f ms, median %.2f ms = %.1f%% of GNU split of 31 MiB into 1 KB parts (median %.3f s)\n", $2, $3 * 1000, $4 * 1000, 100 * $4 / peer, peer
    }' "$WORK/scripttext.out"
}

# The age format under a password, 1 GiB of random bytes in the scratch folder: our encode
# against "age -p" and our decode against "age -d", file to file, each at scrypt's work factor
# 18, in the same run, as whole processes (age reads its passphrase from a terminal: script(1)
# gives it one). Then the growth of our peak resident memory over the idle program.
bench_age() {
    need age
    need script
    local program="$BUILD_DIR/bench_age"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    local data="$WORK/age.bin" pw=benchmark-passphrase run
    head -c $((1024 * 1024 * 1024)) /dev/urandom >"$data"
    local enc_all="" dec_all="" peer_enc_all="" peer_dec_all="" growth=0
    for ((run = 1; run <= REPEAT; run++)); do
        measure ours_enc "$program" encode "$data" "$data.ours" "$pw"
        enc_all+=" $LAST_SECONDS"
        growth=$(max "$growth" $(($(value peak_rss_kib "$WORK/ours_enc.out") - $(value idle_rss_kib "$WORK/ours_enc.out"))))
        measure peer_enc sh -c 'printf "%s\n%s\n" "$3" "$3" | script -qec "age -p -o $2 $1" /dev/null >/dev/null' \
            sh "$data" "$data.age" "$pw"
        peer_enc_all+=" $LAST_SECONDS"
        # Each decodes the other's file, so each proves the other's encode too.
        measure ours_dec "$program" decode "$data.age" "$data.out" "$pw"
        dec_all+=" $LAST_SECONDS"
        growth=$(max "$growth" $(($(value peak_rss_kib "$WORK/ours_dec.out") - $(value idle_rss_kib "$WORK/ours_dec.out"))))
        cmp -s "$data" "$data.out" || { echo "our decode of age's file differs" >&2; exit 1; }
        rm -f "$data.out"
        measure peer_dec sh -c 'printf "%s\n" "$3" | script -qec "age -d -o $2 $1" /dev/null >/dev/null' \
            sh "$data.ours" "$data.out" "$pw"
        peer_dec_all+=" $LAST_SECONDS"
        cmp -s "$data" "$data.out" || { echo "age's decode of our file differs" >&2; exit 1; }
        rm -f "$data.out" "$data.ours" "$data.age"
        echo "run $run: ours encode $(awk '{print $NF}' <<<"$enc_all") s, decode $(awk '{print $NF}' <<<"$dec_all") s;" \
            "age -p $(awk '{print $NF}' <<<"$peer_enc_all") s, age -d $LAST_SECONDS s"
    done
    rm -f "$data"
    local eb db peb pdb em dm pem pdm
    eb=$(best <<<"$enc_all") db=$(best <<<"$dec_all") peb=$(best <<<"$peer_enc_all") pdb=$(best <<<"$peer_dec_all")
    em=$(median <<<"$enc_all") dm=$(median <<<"$dec_all") pem=$(median <<<"$peer_enc_all") pdm=$(median <<<"$peer_dec_all")
    echo "age: 1 GiB file of random bytes in $WORK, work factor 18, $REPEAT runs (best / median seconds)"
    echo "  encode: ours $eb / $em, age -p $peb / $pem  -> ratio best $(ratio "$eb" "$peb"), median $(ratio "$em" "$pem")   (goal <= 0.50)"
    echo "  decode: ours $db / $dm, age -d $pdb / $pdm  -> ratio best $(ratio "$db" "$pdb"), median $(ratio "$dm" "$pdm")   (goal <= 0.50)"
    echo "  memory: growth of our peak resident memory over the idle program $(mib "$growth")" \
        "-> $([[ $growth -le $(((256 + 32) * 1024)) ]] && echo met || echo MISSED) (goal <= 288 MiB)"
}

# The join script of the most parts: 32766 parts of 1 byte (split --count 32766), the script's
# size, and its run under Wine's command interpreter, whose certutil prints nothing (the script
# then checks sizes only), with and without the checksum file, against our own join and cat(1)
# of the same parts in the same run. Then what one certutil call costs under Wine, with the
# stand-in that the tests build (BUILD_DIR/standin/certutil.exe), a lower bound for Windows'
# own. WINEPREFIX is taken when set, else a prefix is made in the scratch folder.
bench_joinscript() {
    need wine
    need wineserver
    local program="$BUILD_DIR/bravik2000"
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
    export WINEPREFIX=${WINEPREFIX:-$WORK/wine-prefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    # The first start makes the prefix; the server then stays up between the runs.
    wine cmd /c echo >/dev/null 2>&1
    wineserver -p || true
    local parts=32766 side run
    for side in no-checksums checksums; do
        local folder="$WORK/joinscript-$side"
        mkdir -p "$folder"
        head -c $parts /dev/urandom >"$folder/f"
        local digest
        digest=$(sha256sum <"$folder/f")
        local options=(--count "$parts")
        [[ $side == no-checksums ]] && options+=(--no-checksums)
        (cd "$folder" && "$program" split f "${options[@]}" >/dev/null)
        [[ -f $folder/f.$parts && ! -e $folder/f.$((parts + 1)) ]] || { echo "split did not make $parts parts" >&2; exit 1; }
        local size script_all="" ours_all="" cat_all=""
        size=$(stat -c %s "$folder/f.bat")
        for ((run = 1; run <= REPEAT; run++)); do
            rm -f "$folder/f"
            measure script sh -c 'cd "$1" && wine cmd /c f.bat' sh "$folder"
            [[ $(sha256sum <"$folder/f") == "$digest" ]] || { echo "the script's join differs" >&2; cat "$WORK/script.out" >&2; exit 1; }
            grep -q 'Done!' "$WORK/script.out" || { echo "the script did not say Done!" >&2; exit 1; }
            script_all+=" $LAST_SECONDS"
            rm -f "$folder/f"
            measure ours sh -c 'cd "$1" && "$2" join f' sh "$folder" "$program"
            [[ $(sha256sum <"$folder/f") == "$digest" ]] || { echo "our join differs" >&2; exit 1; }
            ours_all+=" $LAST_SECONDS"
            rm -f "$folder/f"
            measure cat sh -c 'cd "$1" && seq -f "f.%.0f" 1 "$2" | xargs cat >f' sh "$folder" "$parts"
            [[ $(sha256sum <"$folder/f") == "$digest" ]] || { echo "cat's join differs" >&2; exit 1; }
            cat_all+=" $LAST_SECONDS"
            echo "run $run ($side): script under Wine $(awk '{print $NF}' <<<"$script_all") s," \
                "our join $(awk '{print $NF}' <<<"$ours_all") s, cat $LAST_SECONDS s"
        done
        local sm om cm
        sm=$(median <<<"$script_all") om=$(median <<<"$ours_all") cm=$(median <<<"$cat_all")
        awk -v side="$side" -v size="$size" -v s="$sm" -v o="$om" -v c="$cm" -v n="$parts" 'BEGIN {
            printf "joinscript (%s): %d parts of 1 byte, script %d bytes (%.1f KiB)\n", side, n, size, size / 1024
            printf "  median seconds: script under Wine %.1f (goal <= 120), our join %.2f, cat %.2f -> script / our join %.0f, script / cat %.0f\n", s, o, c, s / o, s / c
        }'
        rm -rf "$folder"
    done
    joinscript_certutil
    wineserver -k || true
}

# What one certutil -hashfile costs under Wine: 200 calls of the stand-in from a batch loop,
# against 200 calls of a command the interpreter runs itself (REM) in the same loop.
joinscript_certutil() {
    local standin="$BUILD_DIR/standin/certutil.exe"
    if [[ ! -f $standin ]]; then
        echo "joinscript certutil: no stand-in at $standin (it needs MinGW): not measured"
        return
    fi
    local folder="$WORK/joinscript-certutil" calls=200
    mkdir -p "$folder"
    cp "$standin" "$folder/certutil.exe"
    head -c 1474560 /dev/urandom >"$folder/part.1"
    printf '@ECHO OFF\r\nFOR /L %%%%K IN (1,1,%d) DO certutil -hashfile part.1 SHA256 >NUL\r\n' "$calls" >"$folder/hash.bat"
    printf '@ECHO OFF\r\nFOR /L %%%%K IN (1,1,%d) DO REM part.1\r\n' "$calls" >"$folder/rem.bat"
    local hash_all="" rem_all="" run
    for ((run = 1; run <= REPEAT; run++)); do
        measure certutil sh -c 'cd "$1" && BRAVIK_CERTUTIL_FORM=win10 wine cmd /c hash.bat' sh "$folder"
        hash_all+=" $LAST_SECONDS"
        measure rem sh -c 'cd "$1" && wine cmd /c rem.bat' sh "$folder"
        rem_all+=" $LAST_SECONDS"
    done
    awk -v h="$(median <<<"$hash_all")" -v r="$(median <<<"$rem_all")" -v n="$calls" 'BEGIN {
        per = (h - r) / n
        printf "joinscript certutil: %d stand-in calls on a 1440 KB part under Wine %.2f s, the same loop without them %.2f s -> %.1f ms a call, %.0f s for 32766 parts (a lower bound for Windows certutil)\n", n, h, r, per * 1000, per * 32766
    }'
    # The script's own checks with the stand-in answering: what each part costs beyond certutil.
    local parts=2000
    head -c $parts /dev/urandom >"$folder/g"
    (cd "$folder" && "$program" split g --count "$parts" >/dev/null)
    local checked_all=""
    for ((run = 1; run <= REPEAT; run++)); do
        rm -f "$folder/g"
        measure checked sh -c 'cd "$1" && BRAVIK_CERTUTIL_FORM=win10 wine cmd /c g.bat' sh "$folder"
        grep -q 'Done!' "$WORK/checked.out" || { echo "the checked script did not join" >&2; cat "$WORK/checked.out" >&2; exit 1; }
        ! grep -q 'certutil gave no' "$WORK/checked.out" || { echo "the stand-in did not answer" >&2; exit 1; }
        checked_all+=" $LAST_SECONDS"
    done
    awk -v c="$(median <<<"$checked_all")" -v h="$(median <<<"$hash_all")" -v r="$(median <<<"$rem_all")" \
        -v calls="$calls" -v n="$parts" 'BEGIN {
        per = c / n; call = (h - r) / calls
        printf "joinscript checked: %d parts checked against the checksum file with the stand-in under Wine %.1f s -> %.1f ms a part, of which %.1f ms the certutil call\n", n, c, per * 1000, call * 1000
    }'
    rm -rf "$folder"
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
