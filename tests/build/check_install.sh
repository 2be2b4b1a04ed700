#!/bin/sh
# Usage: check_install.sh <build-dir>
# Installs the build into a fresh folder and compares what landed there with
# exactly the files a developer is meant to get: nothing missing, nothing extra.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null
expected="bin/ZLKLib.dll
bin/vexlink.dll
include/vexlink.h
include/zlklib.h
lib/ZLKLib.def
lib/libZLKLib.dll.a
lib/libvexlink.dll.a
lib/vexlink.def"
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$expected" != "$actual" ]; then
  echo "FAIL: installed layout differs
expected:
$expected
actual:
$actual"
  exit 1
fi
echo "installed layout as expected"
