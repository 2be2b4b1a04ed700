#!/bin/sh
# Installs what is missing, builds the two DLLs and the demo programs, and runs
# the demos under Wine: a C host drives the viewer stand-in through vexlink.dll,
# then another docks two windows of two other processes through ZLKLib.dll and
# saves screenshots in build/demo-shots/.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
"$ROOT/scripts/setup.sh"
# Same configuration as build.sh; only the demo's targets are built.
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target versions demo_host viewer_standin dock_demo dock_window
cd "$BUILD_DIR/bin"
"$ROOT/scripts/wine-session.sh" "$BUILD_DIR/wine-demo" \
  sh -c 'wine ./versions.exe && echo && wine ./demo_host.exe && echo && sh "$1/scripts/dock-demo.sh" "$2"' \
  demo "$ROOT" "$BUILD_DIR/demo-shots"
