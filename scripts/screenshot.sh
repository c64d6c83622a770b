#!/usr/bin/env bash
# Starts a program on a virtual screen of its own and saves a picture of the
# screen once its window shows, for looking at a window as a user sees it.
#   scripts/screenshot.sh OUT.png [--size WxH] [--title T] -- PROGRAM [ARGS...]
# --size   the screen (default 1280x800)
# --title  the window to wait for (default: the first window that shows)
# Needs Xvfb, xwininfo and ImageMagick's import (scripts/install-deps.sh).
set -euo pipefail

usage() {
    echo "usage: scripts/screenshot.sh OUT.png [--size WxH] [--title T] -- PROGRAM [ARGS...]" >&2
    exit 2
}
fail() {
    echo "screenshot.sh: $*" >&2
    exit 1
}

[ $# -ge 1 ] || usage
out=$1
shift
size=1280x800
title=""
while [ $# -gt 0 ]; do
    case $1 in
    --size) [ $# -ge 2 ] || usage; size=$2; shift 2 ;;
    --title) [ $# -ge 2 ] || usage; title=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
    esac
done
[ $# -ge 1 ] || usage
[[ $size =~ ^[0-9]+x[0-9]+$ ]] || fail "the size must read WxH, as 1280x800: $size"
for tool in Xvfb xwininfo import; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps.sh installs it"
done

work=$(mktemp -d)
server=""
program=""
cleanup() {
    # Each process we started, by its own id.
    if [ -n "$program" ]; then
        kill "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
    fi
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself and writes its number to fd 3.
# -noreset: the window polls below are short-lived clients, and a server whose
# last client leaves resets and drops a connection arriving meanwhile (the
# program's own, at start-up).
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$server" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start within 10 s"
export DISPLAY=":$(head -n1 "$work/display")"

# A Qt program on that screen, whatever the caller's environment chose.
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
"$@" &
program=$!

# Waits for the window (20 s: sanitizer builds start slowly).
shown=""
for _ in $(seq 200); do
    kill -0 "$program" 2>/dev/null || fail "$1 ended before a window showed"
    if [ -n "$title" ]; then
        xwininfo -name "$title" 2>/dev/null | grep -q IsViewable && shown=1
    else
        for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
            xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && shown=1 && break
        done
    fi
    [ -n "$shown" ] && break
    sleep 0.1
done
[ -n "$shown" ] || fail "no window${title:+ named \"$title\"} showed within 20 s"
sleep 0.5 # the first paint
# PNG24: a grey-looking screen is still saved in colour.
import -window root "PNG24:$out" || fail "import could not save the screen"
echo "screenshot.sh: saved $out"
