#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
# VESKA_TARGETS (space-separated) builds only those targets and what they need; default all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
targets=()
for t in ${VESKA_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" "${targets[@]}"
