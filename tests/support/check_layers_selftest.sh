#!/usr/bin/env bash
# The layering check itself: on a small tree it passes the includes a target
# links, and fails an include of an unlinked library and of a higher layer.
set -u
check=$(dirname "$0")/check_layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/Src/Low" "$tree/Src/High" "$tree/app/main"
echo '#include "Low/low.h"' >"$tree/Src/High/high.cpp"
echo '#include <vector>' >"$tree/Src/Low/low.cpp"
echo '#include "High/high.h"' >"$tree/app/main/window.cpp"
good="low|Src/Low|Src/Low
high|Src/High|Src/High Src/Low
app|app/main|app/main Src/High Src/Low"
expect() { # expect STATUS MANIFEST WHAT
  printf '%s\n' "$2" >"$tree/layers.txt"
  "$check" "$tree/layers.txt" "$tree" >/dev/null
  [ $? -eq "$1" ] || { echo "FAIL: $3"; exit 1; }
}
expect 0 "$good" "a tree that includes only what it links was refused"
expect 1 "${good/Src\/High Src\/Low/Src/High}" "an include of an unlinked library passed"
echo '#include "main/window.h"' >>"$tree/Src/Low/low.cpp"
expect 1 "$good" "an include of the window from a library passed"
echo "the layering check passes what is linked and fails what is not"
