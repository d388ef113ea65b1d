#!/usr/bin/env bash
# Builds the project and runs every test: bash scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VESKA_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
