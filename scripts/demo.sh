#!/bin/sh
# Installs what is missing, builds, and runs the demo under Wine.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
export BUILD_DIR
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
cd "$BUILD_DIR/bin"
"$ROOT/scripts/wine-session.sh" "$BUILD_DIR/wine-demo" wine ./versions.exe
