#!/usr/bin/env bash
# Builds the project and runs the main job: bash scripts/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VESKA_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" "$build"
"$build/veska" info
