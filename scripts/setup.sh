#!/bin/sh
# Installs what the build and the tests need on a Debian machine, when missing.
set -eu
PACKAGES="wine64 g++-mingw-w64-x86-64-posix xvfb cmake googletest rapidjson-dev x11-apps netpbm"
missing=""
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
