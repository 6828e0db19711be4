#!/usr/bin/env bash
# Each library and program may include headers only from its own folders and
# from the libraries it links (directly, or publicly through them). An include
# of any other of our folders (a library it does not link, or a higher layer
# such as the window or the command line) fails the check.
set -u
manifest=$1
root=$2
status=0

# Every folder that belongs to one of our targets, by the name includes use:
# Src/FFmpeg is included as "FFmpeg/...", app/main as "main/...", cli as "cli/...".
include_name() { case $1 in Src/*) echo "${1#Src/}" ;; app/*) echo "${1#app/}" ;; *) echo "$1" ;; esac; }

declare -A known
while IFS='|' read -r target owned allowed; do
  for folder in $owned; do known[$(include_name "$folder")]=1; done
done <"$manifest"

while IFS='|' read -r target owned allowed; do
  declare -A may=()
  for folder in $allowed; do may[$(include_name "$folder")]=1; done
  for folder in $owned; do
    for file in "$root/$folder"/*.cpp "$root/$folder"/*.h "$root/$folder"/*.c; do
      [ -e "$file" ] || continue
      while IFS= read -r included; do
        top=${included%%/*}
        [ "$top" != "$included" ] || continue
        if [ -n "${known[$top]:-}" ] && [ -z "${may[$top]:-}" ]; then
          echo "FAIL: $target: ${file#"$root"/} includes \"$included\", but $target does not link the library of $top/"
          status=1
        fi
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done
  done
  unset may
done <"$manifest"

[ ${#known[@]} -gt 0 ] || { echo "FAIL: the manifest $manifest names no folders"; exit 1; }
[ $status -eq 0 ] && echo "$(wc -l <"$manifest") targets checked against the folders they link"
exit $status
