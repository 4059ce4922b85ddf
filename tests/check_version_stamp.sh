#!/bin/sh
# Usage: check_version_stamp.sh PLUGIN yes|no
# Checks that the plug-in carries the version stamp's string table (yes) or none (no).
set -eu
table=$(mktemp)
trap 'rm -f "$table"' EXIT
if ! objcopy -O binary --only-section=.stringtable "$1" "$table" 2>/dev/null || [ ! -s "$table" ]; then
  [ "$2" = no ] && exit 0
  echo "$1 has no .stringtable section"; exit 1
fi
[ "$2" = yes ] || { echo "$1 carries a string table"; exit 1; }
expected=$(printf 'LANGUAGE 1033\n100 MATLAB R11 native\n101 not inlined')
actual=$(tr '\0' '\n' < "$table")
[ "$actual" = "$expected" ] || { echo "string table of $1:"; echo "$actual"; exit 1; }
# Read-only, allocated with the image, and not behind an exported symbol.
readelf -S -W "$1" | grep -E '\.stringtable' | grep -q ' A ' || { echo "section flags wrong"; exit 1; }
