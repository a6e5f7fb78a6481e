#!/usr/bin/env bash
# Runs a Windows program under Wine in a private prefix, which is set up once, without any
# dialog, the first time it is used:  wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# The build uses it as the emulator of its tests, so ctest runs them as on Linux.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No offer to install Mono or Gecko, and no menu entries for the host's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine keeps the host's QT_ variables from Windows programs, which would otherwise take them
# for their own; it hands on WINEQT_X as QT_X. QT_QPA_PLATFORM=offscreen reaches the tests so.
# Without a console window Qt writes its log (and a test's) to the debugger: to the terminal.
export QT_FORCE_STDERR_LOGGING=1
while IFS='=' read -r name _; do
    case $name in QT_*) export "WINE$name=${!name}" ;; esac
done < <(env)

# The mark of a prefix set up as below; a change of the set-up changes its name.
ready=$WINEPREFIX/.bravik-prefix-3
if [ ! -f "$ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Tests start in parallel; the first sets the prefix up while the others wait.
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if [ ! -f "$ready" ]; then
        rm -rf "$WINEPREFIX"
        wineboot --init >/dev/null 2>&1
        # Wine would mark a name that starts with a dot hidden, as Windows never does.
        wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
        # Windows on an X display where there is one, otherwise on none: Wine's null driver
        # still creates, places and drives them (the tests of Windows' own dialogs need that),
        # where without a driver no window of the program could be created at all.
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f >/dev/null 2>&1
        wineserver --wait
        touch "$ready"
    fi
    exec 9>&-
fi
# A test starts without the settings an earlier one stored in the prefix's registry, as each
# test on Linux has a configuration folder of its own.
if [ -n "${BRAVIK_WINE_FORGET_KEY:-}" ]; then
    wine reg delete "$BRAVIK_WINE_FORGET_KEY" /f >/dev/null 2>&1 || true
fi
exec wine "$@"
