#!/bin/sh
# Rewrites the expected listings: regenerate.sh BUILD_DIR (review the diff).
set -e
dir=$(cd "$(dirname "$0")" && pwd)
for source in "$dir"/*.for; do
  out="${source%.for}.out"
  : > "$out"
  for options in "" /od /ol /ot /os; do
    echo "== options $options" >> "$out"
    (cd "$dir" && "$1/cg_listing" $options "$(basename "$source")") | sed -n '/^-- listing$/,$p' >> "$out"
  done
done
