#!/bin/sh
# Runs the docking demo inside a Wine session (see wine-session.sh) from the
# folder of the built programs, and photographs the X screen whenever the
# demo asks for it. Usage: dock-demo.sh <shot-folder>
set -eu
SHOTS=$1
rm -rf "$SHOTS"; mkdir -p "$SHOTS"
# Answers each <name>.request with <name>.png of the whole screen.
photographer() {
  while :; do
    for request in "$SHOTS"/*.request; do
      [ -e "$request" ] || continue
      name=${request%.request}
      xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$name.part"
      mv "$name.part" "$name.png"
      rm -f "$request"
    done
    sleep 0.1
  done
}
photographer &
PHOTOGRAPHER=$!
trap 'kill "$PHOTOGRAPHER" 2>/dev/null || true' EXIT
status=0
wine ./dock_demo.exe "$(winepath -w "$SHOTS")" || status=$?
for shot in before docked after; do
  [ -s "$SHOTS/$shot.png" ] || { echo "demo: no $shot.png"; status=1; }
done
[ "$status" -eq 0 ] && echo "Screenshots: $SHOTS/before.png, docked.png, after.png"
exit "$status"
