#!/usr/bin/env bash
# Starts and quits the program many times in a real X server and reports every run that did not
# end cleanly, with a backtrace from its core file.
#   bench/start-quit-loop.sh [RUNS] [PROGRAM]
# Each run gets a fresh HOME, waits for the main window, quits with Ctrl+Q, and waits for the
# process to end (10 s at most). Needs Xvfb and xdotool; openbox is used when present.
set -uo pipefail
runs=${1:-200}
program=$(realpath "${2:-build/src/velmora}")
work=$(mktemp -d)
display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb $wm 2>/dev/null; wait 2>/dev/null' EXIT
export DISPLAY=$display
sleep 1
wm=
if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & wm=$!; fi
ulimit -c unlimited
failures=0
for ((i = 1; i <= runs; i++)); do
    home=$work/home-$i
    mkdir -p "$home"
    (cd "$home" && exec env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" "$program" >"$home/out.log" 2>&1) &
    pid=$!
    window=
    for ((t = 0; t < 100; t++)); do
        # The main window is titled "<folder> — Velmora"; the splash is called just "Velmora".
        for candidate in $(xdotool search --onlyvisible --pid "$pid" --name 'Velmora' 2>/dev/null); do
            name=$(xdotool getwindowname "$candidate" 2>/dev/null)
            if [[ $name == *' — Velmora' ]]; then window=$candidate; break; fi
        done
        [[ -n $window ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ -n $window ]]; then
        xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+q 2>/dev/null
    fi
    for ((t = 0; t < 100; t++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "run $i: still running 10 s after Ctrl+Q (window: ${window:-none})"
        kill -ABRT "$pid"
    fi
    wait "$pid"; status=$?
    if ((status != 0)); then
        echo "run $i: exit status $status (window: ${window:-none})"
        failures=$((failures + 1))
        core=$(ls "$home"/core* 2>/dev/null | head -1)
        if [[ -n $core ]] && command -v gdb >/dev/null; then
            gdb -q -batch -ex 'bt 30' "$program" "$core" 2>/dev/null | grep '^#' | head -30
        fi
        tail -5 "$home/out.log"
    else
        rm -rf "$home"
    fi
done
echo "$((runs - failures)) passed, $failures failed"
