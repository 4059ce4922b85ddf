#!/bin/sh
# Checks the machine code of the plug-in $1 for what keeps its bits the same on every
# processor, since a version that this machine cannot run is never tested by running:
#  - no fused multiply-add (vfmadd, vfmsub, vfnmadd, vfnmsub, vfmaddsub, vfmsubadd, of
#    any width) anywhere: it rounds once where the source rounds twice;
#  - with $2 = clones: every function cloned for AVX2 also has its AVX-512 clone, there is
#    at least one eight-lane AVX-512 version (name ending in _avx512), and each of those
#    works on zmm registers;
#  - with $2 = portable: no clone of any kind and no ymm or zmm register;
#  - with $2 = any: only the first check (other compilers and processors).
set -eu
plugin=$1
mode=$2
code=$(mktemp)
trap 'rm -f "$code"' EXIT
objdump -d --no-show-raw-insn "$plugin" >"$code"

fused=$(grep -E '[[:space:]]vf(n)?m(add|sub)[a-z0-9]*[[:space:]]' "$code" || true)
if [ -n "$fused" ]; then
  echo "$plugin: fused multiply-adds:"; echo "$fused" | head -20; exit 1
fi

# Function names, from the lines "address <name>:".
functions=$(sed -n 's/^[0-9a-f]* <\(.*\)>:$/\1/p' "$code")
case $mode in
clones)
  for clone in $(echo "$functions" | grep '\.avx2$' || true); do
    if ! echo "$functions" | grep -qxF "${clone%.avx2}.avx512f"; then
      echo "$plugin: $clone has no AVX-512 clone"; exit 1
    fi
  done
  wide=$(echo "$functions" | grep '_avx512' | grep -v '\.' || true)
  if [ -z "$wide" ]; then
    echo "$plugin: no eight-lane AVX-512 version"; exit 1
  fi
  for f in $wide; do
    zmm=$(awk -v head="<$f>:" 'index($0, head) {inside = 1; next} inside && /^$/ {exit} inside && /zmm/ {n++} END {print n + 0}' "$code")
    if [ "$zmm" -eq 0 ]; then
      echo "$plugin: $f uses no zmm register"; exit 1
    fi
    echo "$f: $zmm instructions on zmm registers"
  done
  ;;
any) ;;
portable)
  if echo "$functions" | grep -E '\.(avx2|avx512f)$|_(avx2|avx512)$'; then
    echo "$plugin: clones in a portable build"; exit 1
  fi
  if grep -qE '%[yz]mm' "$code"; then
    echo "$plugin: ymm or zmm registers in a portable build"; grep -E '%[yz]mm' "$code" | head -5; exit 1
  fi
  ;;
*)
  echo "usage: check_no_contraction.sh PLUGIN clones|portable|any" >&2; exit 2 ;;
esac
echo "$plugin: no fused multiply-add ($mode)"
