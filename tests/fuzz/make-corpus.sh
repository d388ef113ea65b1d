#!/usr/bin/env bash
# Regenerates the fuzzer's seed corpus from the plug-in itself: states saved by `veska state`
# (defaults, every parameter at both ends, mixed settings, a remembered editor size and scale),
# and the short and long forms a host may hand back.   bash tests/fuzz/make-corpus.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
veska=${1:-$root/build}/veska
out=$root/tests/fuzz/corpus
rm -rf "$out"; mkdir -p "$out"
save() { local name=$1; shift; "$veska" state "$@" --out "$out/$name.chunk" >/dev/null; }

save default
for p in "Input=0" "Input=40" "Output=-20" "Output=20" "Attack=1" "Attack=100" "Release=100" "Release=2000" \
         "Mix=0" "Mix=100" "HPF=20" "HPF=500" "Bypass=0" "Sidechain=1" "Oversampling=1"; do
  save "set-${p/=/-}" --set "$p"
done
save mixed-1 --set Input=24 --set Output=-6 --set Attack=30 --set Release=250 --set Mix=70 --set HPF=150 --set Oversampling=1
save mixed-2 --set Input=40 --set Output=20 --set Attack=1 --set Release=2000 --set Mix=1 --set HPF=500 --set Sidechain=1 --set Bypass=0

# A remembered editor part: a restored state keeps it and saves it again.
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
cp "$out/mixed-1.chunk" "$tmp"
printf '\x1c\x03\x00\x00\xd8\x01\x00\x00\x00\x00\xc0\x3f' | dd of="$tmp" conv=notrunc status=none  # 796, 472, 1.5
save editor-796x472-1.5 --in "$tmp"

# What hosts hand back: cut short, cut inside the editor part, nothing, and extra bytes.
head -c 20 "$out/mixed-1.chunk" > "$out/short-20.chunk"
head -c 11 "$out/mixed-1.chunk" > "$out/short-11.chunk"
head -c 60 "$out/mixed-2.chunk" > "$out/short-60.chunk"
: > "$out/empty.chunk"
{ cat "$out/mixed-2.chunk"; head -c 8 "$out/mixed-1.chunk"; } > "$out/long-100.chunk"
ls "$out" | wc -l
