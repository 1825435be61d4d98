#!/bin/sh
# Seeds for the differential fuzz target, written into the folder given: for
# every end-to-end fixture's files, a reader case (every operation once, then
# the file's first 4 KB as the text, with small and default chunks) and a
# writer case (the same bytes read as doubles).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
mkdir -p "$out"
ops=$(printf '%b' "$(i=0; while [ $i -lt 64 ]; do printf '\\%03o' $i; i=$((i + 1)); done)")
n=0
for file in "$root"/tests/fixtures/*/input* "$root"/tests/fixtures/*/*.cfg "$root"/examples/*.txt "$root"/examples/*.cfg; do
  [ -f "$file" ] || continue
  n=$((n + 1))
  { printf '\000\005\100'; printf '%s' "$ops"; head -c 4000 "$file"; } > "$out/reader-$n"
  { printf '\000\377\100'; printf '%s' "$ops"; head -c 4000 "$file"; } > "$out/reader-default-$n"
  { printf '\001'; head -c 4000 "$file"; } > "$out/writer-$n"
done
