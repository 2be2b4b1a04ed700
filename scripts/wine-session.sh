#!/bin/bash
# Runs one command inside a private Xvfb display and a fresh Wine prefix, then
# stops exactly what it started. Usage: wine-session.sh <work-dir> <command...>
set -eu
WORK=$1; shift
rm -rf "$WORK"; mkdir -p "$WORK/prefix"
export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/dpy" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
SERVER_STARTED=0
teardown() {
  [ "$SERVER_STARTED" = 1 ] && { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
}
trap teardown EXIT
for _ in $(seq 200); do [ -s "$WORK/dpy" ] && break; sleep 0.05; done
[ -s "$WORK/dpy" ] || { echo "Xvfb did not start" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(cat "$WORK/dpy")

# One persistent server for the whole run, started before anything else uses the prefix.
SERVER_STARTED=1
wineserver -p
wineboot -i >"$WORK/wineboot.log" 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
# A crashing program ends at once instead of waiting in the crash debugger.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
"$@"
