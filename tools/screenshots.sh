#!/usr/bin/env bash
# Starts the built program in a private X server (Xvfb), opens its windows from the main menu
# with the keyboard, as a person would, and saves each window as a PNG under docs/screenshots/.
# That the program comes up at all here is the proof that it starts on a real X display, not
# only on the offscreen platform of the tests.
#
#   tools/screenshots.sh [path/to/bravik2000]     (default: build/bravik2000)
#   tools/screenshots.sh --windows [path/to/bravik2000.exe]
#                        the Windows build under Wine (default: build-win/bravik2000.exe), saved
#                        as windows-main.png and so on
#
# Needs Xvfb, xdotool and ImageMagick's import (build.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

windows=
if [ "${1:-}" = --windows ]; then
    windows=1
    shift
fi
program=${1:-build/bravik2000}
[ -n "$windows" ] && program=${1:-build-win/bravik2000.exe}
out=docs/screenshots
prefix=
[ -n "$windows" ] && prefix=windows-
[ -f "$program" ] || { echo "No program at $program; build it first (./build.sh build or windows)." >&2; exit 1; }
program_path=$(realpath "$program")
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "Missing $tool; run ./build.sh build as root." >&2; exit 1; }
done

# The shots: file name, keys that open the window from the main menu (none for the main window
# itself), the start of the window's title, and text to type into the window once it is open. "Split / Join" has no access key, so it is
# reached with the arrow key; it comes last in case a missing entry lets Return pick "Exit".
shots=(
    "main||Bravik  2000 v1.26"
    "encode|alt+f e|Encode"
    "split|alt+f Down Return|File Split/Join|holiday-photos.zip"
)

# A display nobody uses, and a settings folder of our own so that no real settings are read
# or written.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
    display=$((display + 1))
done
scratch=$(mktemp -d)
xvfb_pid=
program_pid=
finish() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$windows" ] && [ -d "$scratch/wine" ] && WINEPREFIX="$scratch/wine" wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap finish EXIT

Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done
xdotool getdisplaygeometry >/dev/null || { cat "$scratch/xvfb.log" >&2; exit 1; }

# The program runs in a scratch folder with a sample file, so a bare name typed into a window
# finds it.
mkdir -p "$scratch/config" "$scratch/work"
head -c 10000000 /dev/zero >"$scratch/work/holiday-photos.zip"
if [ -n "$windows" ]; then
    # A Wine prefix of this run's own holds the settings (its registry) and goes with it. Wine
    # hands the program's windows to the X server, which knows them by Wine's process.
    (root=$PWD && cd "$scratch/work" && exec env QT_QPA_PLATFORM=windows \
        "$root/tools/windows/wine-run.sh" "$scratch/wine" "$program_path" >"$scratch/program.log" 2>&1) &
else
    (cd "$scratch/work" && exec env XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=xcb \
        "$program_path" >"$scratch/program.log" 2>&1) &
fi
program_pid=$!
# Wine sets its fresh prefix up first, which takes a while.
tries=100
[ -n "$windows" ] && tries=900

# Waits for a visible window of the program whose title starts with $1; prints its id.
find_window() {
    local title=$1 id=
    for _ in $(seq "$tries"); do
        kill -0 "$program_pid" 2>/dev/null || { echo "The program ended early:" >&2; cat "$scratch/program.log" >&2; exit 1; }
        id=$(xdotool search --all --onlyvisible --pid "$program_pid" --name "^${title//\//\\/}" 2>/dev/null | tail -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "No window titled \"$title\" appeared." >&2
    return 1
}

# Saves the screen area of a window.
capture() { # id file
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    import -display "$DISPLAY" -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}

mkdir -p "$out"
main=$(find_window "Bravik  2000 v1.26")
status=0
for shot in "${shots[@]}"; do
    IFS='|' read -r name keys title text <<<"$shot"
    if [ -n "$keys" ]; then
        if ! kill -0 "$program_pid" 2>/dev/null; then
            echo "The program has ended; no $name shot." >&2
            status=1
            break
        fi
        xdotool windowfocus --sync "$main"
        if [ -n "$windows" ]; then
            # With no window manager Wine makes a window active only when it is clicked, and
            # the click has to reach it above the windows opened before.
            xdotool windowraise "$main"
            eval "$(xdotool getwindowgeometry --shell "$main" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
            xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
        fi
        # shellcheck disable=SC2086 # the keys are separate words on purpose
        # Escape first: a menu left open by a shot that failed would swallow the keys.
        xdotool key --delay 150 Escape Escape $keys
    fi
    if id=$(find_window "$title"); then
        if [ -n "$text" ]; then
            xdotool windowfocus --sync "$id"
            if [ -n "$windows" ]; then
                # At its foot, away from the menu and the controls: the focus stays put.
                eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
                xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 3)) click 1
            fi
            xdotool type --delay 20 "$text"
        fi
        sleep 0.5 # let it paint
        capture "$id" "$out/$prefix$name.png"
        echo "$out/$prefix$name.png: $(identify -format '%wx%h' "$out/$prefix$name.png")"
    else
        status=1
    fi
done
exit $status
