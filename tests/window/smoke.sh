#!/usr/bin/env bash
# Window smoke test, run inside dbus-run-session and xvfb-run on a 1920x1080 screen:
# the window appears with its title, size and minimum size; a second launch exits and
# leaves one window; a click in the page reaches the backend; a termination closes it.
set -euo pipefail
bin=${1:?usage: smoke.sh ORVEK_BINARY}
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$bin" "$work/orvek"
cd "$work"

fail() { echo "FAIL: $*" >&2; echo "--- orvek stderr:" >&2; cat err.txt >&2 || true; exit 1; }

./orvek --log-calls 2>err.txt &
pid=$!

wid=""
for _ in $(seq 1 100); do
  wid=$(xdotool search --name '^Orvek Toolkit$' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.2
done
[ -n "$wid" ] || fail "no window titled 'Orvek Toolkit'"

# 0.9 of the 1920x1080 screen, centred, once start-up has run.
for _ in $(seq 1 50); do
  geometry=$(xwininfo -id "$wid")
  width=$(awk '/Width:/ {print $2}' <<<"$geometry")
  height=$(awk '/Height:/ {print $2}' <<<"$geometry")
  x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
  y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
  [ "$width" = 1728 ] && [ "$x" = 96 ] && break
  sleep 0.2
done
[ "$width" = 1728 ] && [ "$height" = 972 ] || fail "window is ${width}x${height}, want 1728x972"
[ "$x" = 96 ] && [ "$y" = 54 ] || fail "window at $x,$y, want 96,54"
xprop -id "$wid" WM_NORMAL_HINTS | grep -q "minimum size: 1024 by 640" || fail "minimum size hint missing"

# A second copy brings the first forward and ends.
timeout 20 ./orvek 2>>err.txt || fail "second launch did not exit cleanly"
count=$(xdotool search --name '^Orvek Toolkit$' | wc -l)
[ "$count" = 1 ] || fail "$count windows after a second launch"

# The about button (top right of the page) asks the backend for the version.
for _ in $(seq 1 50); do
  xdotool mousemove --sync $((x + width - 42)) $((y + 35)) click 1
  sleep 0.3
  grep -q "call App.AppVersion" err.txt && break
done
grep -q "call App.AppVersion" err.txt || fail "the page's call did not reach the backend"

kill -TERM "$pid"
wait "$pid" || fail "exit status $? after termination"
echo "window smoke test passed"
