#!/bin/sh
# Usage: check_layers.sh <source root>
# The layers point one way: no file under transport/ includes a header of
# viewerlink/, by its bare name or by a path.
set -u
ROOT=$1
status=0
for header in "$ROOT"/viewerlink/*.h; do
  name=$(basename "$header")
  if grep -n -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]([^\">]*/)?$name[\">]" \
       "$ROOT"/transport/*; then
    echo "FAIL: transport/ includes viewerlink/$name"
    status=1
  fi
done
if grep -n -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<][^\">]*viewerlink/" "$ROOT"/transport/*; then
  echo "FAIL: transport/ includes a path into viewerlink/"
  status=1
fi
[ $status -eq 0 ] && echo "transport/ includes nothing from viewerlink/"
exit $status
