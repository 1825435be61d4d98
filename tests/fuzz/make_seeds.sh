#!/bin/sh
# Turns every end-to-end fixture and the example into a fuzz seed of the
# fuzz target's format (igz, input table, corrconfig.cfg, isoconfig.cfg
# separated by lines "%%"), written into the folder given.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
mkdir -p "$out"
for dir in "$root"/tests/fixtures/*/ "$root"/examples/; do
  name=$(basename "$dir")
  configs=""
  [ -f "$dir/configs" ] && configs="$root/tests/configs/$(cat "$dir/configs")"
  pick() {
    if [ -f "$dir/$1" ]; then cat "$dir/$1"; elif [ -n "$configs" ] && [ -f "$configs/$1" ]; then cat "$configs/$1"; fi
  }
  igz=""
  [ -f "$dir/args" ] && [ "$(sed -n 1p "$dir/args")" = "-igz" ] && igz=$(sed -n 2p "$dir/args")
  input=$(ls "$dir" | grep -m1 -E '^input' || true)
  {
    printf '%s\n%%%%\n' "$igz"
    [ -n "$input" ] && cat "$dir/$input"
    printf '\n%%%%\n'
    pick corrconfig.cfg
    printf '\n%%%%\n'
    pick isoconfig.cfg
  } > "$out/seed-$name"
done
