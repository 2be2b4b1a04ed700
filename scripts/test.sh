#!/bin/sh
# Installs what is missing, builds, and runs every test under Wine.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
export BUILD_DIR
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
"$ROOT/scripts/wine-session.sh" "$BUILD_DIR/wine" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
