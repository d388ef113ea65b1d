#!/usr/bin/env bash
# The editor with audio running under ThreadSanitizer: builds a thread-sanitised tree beside the
# normal one (incrementally after the first time), then runs the in-process audio-and-ticks tests
# and a ten-second `veska editor` run, and fails on any ThreadSanitizer report.
#   tests/veska/tsan_editor.sh SOURCE_DIR TSAN_BUILD_DIR
set -euo pipefail
src=${1:?source dir}
bld=${2:?build dir}
jobs=${VESKA_JOBS:-4}

if [ ! -f "$bld/build.ninja" ]; then
  cmake -S "$src" -B "$bld" -G Ninja -DVESKA_SANITIZE=thread -DVESKA_BUILD_BENCH=OFF >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! cmake --build "$bld" -j"$jobs" --target test_veska veska Veska.aaxplugin >"$out/build.txt" 2>&1; then
  echo "the ThreadSanitizer build failed:"
  tail -40 "$out/build.txt"
  exit 1
fi
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
status=0

"$bld/tests/test_veska" --gtest_filter='EditorFixture.*' \
  >"$out/gtest.txt" 2>&1 || status=1

# Ten seconds of the built-in signal looped, driven hard enough to compress, with a few edits.
cat >"$out/ev.txt" <<EV
tick 60
drag 202 368 202 300 8
wait 2000
down 345 369
up 345 369
tick 120
down 345 369
up 345 369
drag 786 462 1179 693
wait 5000
wheel 667 152 3
tick 90
EV
"$bld/veska" editor --set Input=20 --events "$out/ev.txt" --png "$out/end.png" --print-params \
  >"$out/veska.txt" 2>"$out/veska-err.txt" || veska_status=$?
veska_status=${veska_status:-0}

if grep -q "WARNING: ThreadSanitizer" "$out/gtest.txt" "$out/veska-err.txt"; then
  echo "ThreadSanitizer reports:"
  grep -h -A30 "WARNING: ThreadSanitizer" "$out/gtest.txt" "$out/veska-err.txt" | head -200
  exit 1
fi
if [ $status -ne 0 ]; then
  echo "in-process editor tests failed under ThreadSanitizer:"
  tail -40 "$out/gtest.txt"
  exit 1
fi
if [ ! -s "$out/end.png" ] || ! grep -q "^Input: " "$out/veska.txt"; then
  echo "veska editor did not finish its run (status $veska_status):"
  cat "$out/veska-err.txt"
  exit 1
fi
if [ "$veska_status" -ne 0 ]; then
  echo "veska editor exited with $veska_status under ThreadSanitizer:"
  head -20 "$out/veska-err.txt"
  exit 1
fi
echo "no ThreadSanitizer reports: $(grep -c '^\[       OK' "$out/gtest.txt") in-process tests and an 11.5-second veska editor run"
