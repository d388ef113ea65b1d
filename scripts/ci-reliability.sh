#!/usr/bin/env bash
# Reliability checks for CI: the real-time and reliability tests at their full sizes in the normal
# build (where the render thread's allocations, locks, waits and system calls are counted), the
# tests under AddressSanitizer (with UndefinedBehaviorSanitizer and
# LeakSanitizer) and under ThreadSanitizer, each in its own build tree, then the fuzzers (the state
# chunk, and the host's events, automation and block-list parsers)
# (clang, libFuzzer, ASan + UBSan) for a fixed number of runs each. Prints each figure; fails when any
# is not clean.
#   bash scripts/ci-reliability.sh [full] [asan] [tsan] [fuzz]     (default: all four)
# Environment: VESKA_FUZZ_RUNS (default 1000000), VESKA_PARSER_FUZZ_RUNS (runs of each host-parser
# fuzzer, default 300000), VESKA_CI_JOBS (default: number of cores).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VESKA_CI_JOBS:-$(nproc)}
fuzz_runs=${VESKA_FUZZ_RUNS:-1000000}
parser_fuzz_runs=${VESKA_PARSER_FUZZ_RUNS:-300000}
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(full asan tsan fuzz)
# The reliability tests run their full sizes here.
export VESKA_RELIABILITY_FULL=1

failed=0
summary=()
note() { summary+=("$*"); echo "ci-reliability: $*"; }
fail() { failed=1; note "FAILED: $*"; }

# Counts the lines matching a pattern over a set of sanitizer log files.
count_in_logs() {
  local pattern=$1; shift
  cat "$@" 2>/dev/null | grep -c -E "$pattern" || true
}

# The figures the checks printed ("[figure] ..."), from CTest's log of the last run.
print_figures() {
  grep -h '^\[figure\]' "$1"/Testing/Temporary/LastTest.log 2>/dev/null | sed 's/^\[figure\] /  /'
}

show_logs() {
  local f
  for f in "$@"; do
    [ -s "$f" ] || continue
    echo "----- $f"
    head -n 200 "$f"
  done
}

# The normal build (scripts/test.sh made it; built again here if not), full sizes.
run_full() {
  local start=$SECONDS build=${VESKA_BUILD_DIR:-$root/build}
  echo "== Real-time and reliability checks at full size (normal build)"
  if ! bash "$root/scripts/build.sh" "$build"; then
    fail "normal build"; return
  fi
  local status=0 log=$build/reliability-full.log
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -L '^reliability$' \
    > "$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then tail -n 3 "$log"; else cat "$log"; fi
  print_figures "$build"
  note "full: tests exit $status, $((SECONDS - start)) s"
  [ "$status" -eq 0 ] || fail "full"
}

run_asan() {
  local start=$SECONDS build=$root/build-asan
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer"
  if ! bash "$root/scripts/build.sh" "$build" -DVESKA_SANITIZE=address -DVESKA_BUILD_BENCH=OFF; then
    fail "asan build"; return
  fi
  local logs=$build/sanitizer-logs
  rm -rf "$logs"; mkdir -p "$logs"
  local status=0
  ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:log_path=$logs/asan" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan" \
  LSAN_OPTIONS="log_path=$logs/lsan" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?
  print_figures "$build"
  local files=("$logs"/*)
  local asan ubsan leaks leaked
  asan=$(count_in_logs '^==[0-9]+==ERROR: AddressSanitizer' "${files[@]}")
  ubsan=$(count_in_logs 'runtime error:' "${files[@]}")
  leaks=$(count_in_logs '^==[0-9]+==ERROR: LeakSanitizer' "${files[@]}")
  leaked=$(cat "${files[@]}" 2>/dev/null | sed -n -E 's/^SUMMARY: AddressSanitizer: ([0-9]+) byte.*leaked.*/\1/p' |
           awk '{s += $1} END {print s + 0}')
  note "asan: AddressSanitizer reports $asan, UndefinedBehaviorSanitizer reports $ubsan, leak reports $leaks, leaked bytes $leaked, tests exit $status, $((SECONDS - start)) s"
  if [ "$status" -ne 0 ] || [ "$asan" -ne 0 ] || [ "$ubsan" -ne 0 ] || [ "$leaks" -ne 0 ]; then
    show_logs "${files[@]}"
    fail "asan"
  fi
}

# ThreadSanitizer needs a memory layout that some kernels' address randomisation breaks
# ("unexpected memory mapping"): probe a trivial program and, if it fails, run without
# randomisation (setarch -R), which needs no privileges.
tsan_prefix=()
probe_tsan() {
  local dir=$1
  mkdir -p "$dir"
  printf '#include <thread>\nint main(){int x=0; std::thread t([&]{x=1;}); t.join(); return x-1;}\n' > "$dir/probe.cpp"
  c++ -fsanitize=thread -pthread "$dir/probe.cpp" -o "$dir/probe" 2>/dev/null || return 1
  if "$dir/probe" >/dev/null 2>&1; then
    tsan_prefix=()
  elif setarch "$(uname -m)" -R "$dir/probe" >/dev/null 2>&1; then
    tsan_prefix=(setarch "$(uname -m)" -R)
    echo "ThreadSanitizer needs address randomisation off on this kernel: running under setarch -R"
  else
    return 1
  fi
}

run_tsan() {
  local start=$SECONDS build=$root/build-tsan
  echo "== ThreadSanitizer"
  if ! probe_tsan "$build/probe"; then
    fail "tsan: a ThreadSanitizer program does not run on this machine"; return
  fi
  # The build runs generated tools (the artwork generator): they need the same layout.
  if ! "${tsan_prefix[@]}" bash "$root/scripts/build.sh" "$build" -DVESKA_SANITIZE=thread -DVESKA_BUILD_BENCH=OFF; then
    fail "tsan build"; return
  fi
  local logs=$build/sanitizer-logs
  rm -rf "$logs"; mkdir -p "$logs"
  local status=0
  TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:log_path=$logs/tsan" \
    "${tsan_prefix[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?
  print_figures "$build"
  local files=("$logs"/*)
  local reports
  reports=$(count_in_logs '^WARNING: ThreadSanitizer' "${files[@]}")
  note "tsan: ThreadSanitizer reports $reports, tests exit $status, $((SECONDS - start)) s"
  if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ]; then
    show_logs "${files[@]}"
    fail "tsan"
  fi
}

# Runs one fuzzer for a fixed number of runs over its checked-in seeds (only read: new inputs go
# to a scratch corpus). Arguments: target, runs, largest input, seed corpus folder. Runs in the
# background beside the others, so it says what it found in files of its run folder: "result"
# (the figure line), "failed" (the log's end) when it was not clean.
fuzz_one() {
  local target=$1 runs=$2 max_len=$3 seeds=$4 build=$root/build-fuzz start=$SECONDS
  local work=$build/fuzz-run/$target
  local status=0
  ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/$target" -runs="$runs" -seed=1 -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "$work/corpus" "$seeds" > "$work/log" 2>&1 || status=$?
  local done_runs crashes reports
  done_runs=$(sed -n -E 's/^Done ([0-9]+) runs.*/\1/p' "$work/log" | tail -n 1)
  crashes=$(find "$work/artifacts" -type f | wc -l)
  reports=$(grep -c -E '^==[0-9]+==ERROR: |runtime error:' "$work/log" || true)
  echo "$target: runs ${done_runs:-0} of $runs, crashes $crashes, sanitizer reports $reports, exit $status, $((SECONDS - start)) s" \
    > "$work/result"
  if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ] || [ "$reports" -ne 0 ] || [ "${done_runs:-0}" -lt "$runs" ]; then
    tail -n 80 "$work/log" > "$work/failed"
  fi
}

run_fuzz() {
  local build=$root/build-fuzz start=$SECONDS
  echo "== Fuzzers: state chunk, events, automation, block lists"
  bash "$root/scripts/setup.sh"
  if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
         -DVESKA_SANITIZE=address -DVESKA_FUZZ=ON -DVESKA_BUILD_BENCH=OFF >/dev/null ||
     ! cmake --build "$build" --target fuzz_chunk fuzz_events fuzz_automation fuzz_blocklist; then
    fail "fuzzer build"; return
  fi
  note "fuzz: build $((SECONDS - start)) s"
  local seeds=$root/tests/fuzz
  # Each fuzzer is one process on one processor: up to $jobs of them run at once.
  local runs=(
    "fuzz_chunk $fuzz_runs 512 corpus"
    "fuzz_events $parser_fuzz_runs 4096 corpus-events"
    "fuzz_automation $parser_fuzz_runs 4096 corpus-automation"
    "fuzz_blocklist $parser_fuzz_runs 256 corpus-blocks"
  )
  local fuzz_run targets=()
  for fuzz_run in "${runs[@]}"; do
    # shellcheck disable=SC2086
    set -- $fuzz_run
    rm -rf "$build/fuzz-run/$1"; mkdir -p "$build/fuzz-run/$1/corpus" "$build/fuzz-run/$1/artifacts"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz_one "$1" "$2" "$3" "$seeds/$4" &
    targets+=("$1")
  done
  wait
  local target work
  for target in "${targets[@]}"; do
    work=$build/fuzz-run/$target
    note "$(cat "$work/result" 2>/dev/null || echo "$target: gave no result")"
    if [ -f "$work/failed" ] || [ ! -f "$work/result" ]; then
      cat "$work/failed" 2>/dev/null
      fail "$target"
    fi
  done
}

total_start=$SECONDS
for stage in "${stages[@]}"; do
  case $stage in
    full) run_full ;;
    asan) run_asan ;;
    tsan) run_tsan ;;
    fuzz) run_fuzz ;;
    *) echo "ci-reliability: unknown stage '$stage' (full, asan, tsan, fuzz)" >&2; exit 2 ;;
  esac
done

echo "== Reliability summary ($((SECONDS - total_start)) s)"
printf '  %s\n' "${summary[@]}"
exit $failed
