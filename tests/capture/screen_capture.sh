#!/usr/bin/env bash
# X screen captures of the demo game through the real launcher with /x:ON:
# the counter's green must be on the screen in at least 19 of 20 captures,
# then in none once F10 has hidden it (the start-up rate line long over).
# Runs under scripts/test's wine environment (DISPLAY, WINEPREFIX).
# Usage: screen_capture.sh bin-dir launcher-option hook-library demo-renderer csmt(default|off)
set -euo pipefail
bin=$1 option=$2 library=$3 renderer=$4 csmt=$5

work=$(mktemp -d)
key='HKCU\Software\Wine\Direct3D'
saved=$(wine reg query "$key" /v csmt 2>/dev/null </dev/null | tr -d '\r' | awk '$1 == "csmt" {print $3}' || true)
restore() {
  # The prefix is shared by every test: csmt back as it was.
  if [ -n "$saved" ]; then
    wine reg add "$key" /v csmt /t REG_DWORD /d "$saved" /f >/dev/null 2>&1 </dev/null || true
  else
    wine reg delete "$key" /v csmt /f >/dev/null 2>&1 </dev/null || true
  fi
  [ -n "${launcher:-}" ] && kill "$launcher" 2>/dev/null || true
  rm -rf "$work"
}
trap restore EXIT
if [ "$csmt" = default ]; then
  wine reg delete "$key" /v csmt /f >/dev/null 2>&1 </dev/null || true
else
  wine reg add "$key" /v csmt /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null
fi

cp "$bin/$library" "$bin/Latchkit.dll" "$bin/Pacemark.exe" "$bin/DemoGame.exe" "$work/"
cd "$work"
PACEMARK_DEMO_RENDERER=$renderer PACEMARK_DEMO_SECONDS=60 PACEMARK_DEMO_REPORT=report.txt \
  wine Pacemark.exe "$option" /f:20 /x:ON DemoGame.exe </dev/null >launcher.txt 2>&1 &
launcher=$!

window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --name '^Pacemark Demo Game$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no game window"; cat launcher.txt; exit 1; }

# The window stays where the game put it.
eval "$(xdotool getwindowgeometry --shell "$window")"
# Green pixels (as the demo game counts them) in one capture of the screen
# over the window's top left, where the counter is.
green() {
  import -window root -crop "420x160+$X+$Y" -depth 8 rgb:capture.rgb
  python3 - capture.rgb <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
print(sum(1 for i in range(0, len(data) - 2, 3)
          if data[i + 1] >= 160 and data[i] <= 96 and data[i + 2] <= 96))
PY
}

# Past the hand-off and the start-up rate line.
sleep 5
shown=0
counts=""
for _ in $(seq 1 20); do
  n=$(green)
  counts="$counts $n"
  [ "$n" -gt 50 ] && shown=$((shown + 1))
  sleep 0.13
done
echo "with /x:ON: green in $shown of 20 captures:$counts"

xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool keydown F10; sleep 0.3; xdotool keyup F10
sleep 1
hidden=0
counts=""
for _ in $(seq 1 20); do
  n=$(green)
  counts="$counts $n"
  [ "$n" -gt 0 ] && hidden=$((hidden + 1))
  sleep 0.13
done
echo "after F10: green in $hidden of 20 captures:$counts"
# No green because the game had gone would prove nothing.
xdotool getwindowname "$window" >/dev/null 2>&1 || { echo "the game ended before the last capture"; exit 1; }
# Closed as a player closes it; the launcher ends with the game.
xdotool key alt+F4
for _ in $(seq 1 300); do
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$launcher" 2>/dev/null; then
  echo "the game did not close"
  exit 1
fi
launcher=""
[ "$shown" -ge 19 ] && [ "$hidden" -eq 0 ]
