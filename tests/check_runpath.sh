#!/bin/sh
# Fails unless the shared library $1 searches \$ORIGIN alone: no path of the build tree.
set -eu
runpath=$(readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
if [ "$runpath" != '$ORIGIN' ]; then
  echo "$1 searches: $runpath"; exit 1
fi
