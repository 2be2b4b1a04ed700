#!/bin/sh
# Builds and runs every benchmark under Wine; each prints its own baseline and ratio.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
export BUILD_DIR
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
cd "$BUILD_DIR/bin"
"$ROOT/scripts/wine-session.sh" "$BUILD_DIR/wine-bench" \
  sh -c 'for b in ./*_bench.exe; do echo "== $b"; wine "$b" || exit 1; done'
