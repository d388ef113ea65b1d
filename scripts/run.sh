#!/usr/bin/env bash
# Builds the project and runs the main job: bash scripts/run.sh
# The main job runs the built-in drums-and-bass signal through the compressor with `veska process`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VESKA_BUILD_DIR:-$root/build}
# The main job needs only the library and the program; the tests and benchmarks wait for test.sh.
VESKA_TARGETS="Veska.aaxplugin veska" bash "$root/scripts/build.sh" "$build"
out="$build/veska-demo.wav"
"$build/veska" process --demo "$out" --set Input=12 --meter "$build/veska-demo-meter.csv"
echo "The compressed demo is in $out (the needle meter per block in $build/veska-demo-meter.csv)."
