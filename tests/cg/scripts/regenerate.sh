#!/bin/sh
# Regenerates the expected reports of the Gen scripts: review the diff.
# usage: regenerate.sh BUILD_DIR
set -e
dir=$(dirname "$0")
for script in "$dir"/*.gen; do
  "$1/gen_script" "$script" > "${script%.gen}.out"
done
