#!/bin/sh
# Fails unless the shared library $1 exports exactly one symbol, mexFunction.
set -eu
exports=$(nm -D --defined-only "$1" | awk '{print $3}' | sort)
if [ "$exports" != "mexFunction" ]; then
  echo "$1 exports:"; echo "$exports"; exit 1
fi
