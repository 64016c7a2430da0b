#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan+UBSan), seeds their
# corpus from the test images and runs each for a bounded time.
#
#   bash scripts/fuzz.sh                    every target, FUZZ_SECONDS each (60)
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh get_img_quality
#
# A crash, a sanitizer finding, a leak or an input slower than 25 s fails the
# run; the input is kept in build-fuzz/artifacts/<target>/. Copy it to
# fuzz/regressions/<target>/ once fixed: the normal test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/hardening-deps.sh clang libclang-rt-dev libjpeg-turbo-progs libopenjp2-tools
seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
jobs="$(nproc)"

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAMOR_FUZZ=ON \
  -DVAMOR_BUILD_TESTS=OFF -DVAMOR_BUILD_TOOLS=ON -DVAMOR_BUILD_BENCH=OFF -DVAMOR_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target vamor_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && targets+=("${exe##*/fuzz_}")
  done
fi

seeds="$build/seeds"
rm -rf "$seeds"
tool=()
[ -x build/tools/vamor ] && tool=(--tool build/tools/vamor)
python3 fuzz/seed_corpus.py "$seeds" "${tool[@]}"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# One fuzzer per core at a time; each writes its log and its new corpus
# entries under build-fuzz/.
run_one() {
  local name="$1"
  local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts" "$seeds/$name"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
    -max_len=12000 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$seeds/$name" fuzz/regressions/"$name" >"$build/fuzz_$name.log" 2>&1
}

status=0
passed=0
pids=()
names=()
for name in "${targets[@]}"; do
  mkdir -p "fuzz/regressions/$name"
  run_one "$name" &
  pids+=($!)
  names+=("$name")
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for name in "${names[@]}"; do
  log="$build/fuzz_$name.log"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  corpus=$(find "$build/corpus/$name" -type f | wc -l)
  found=$(find "$build/artifacts/$name" -type f | wc -l)
  if [ "$found" -eq 0 ] && grep -q 'Done [0-9]* runs' "$log"; then
    echo "fuzz_$name: ${execs:-?} executions in ${seconds}s, $corpus new corpus inputs, no finding"
    passed=$((passed + 1))
  else
    echo "fuzz_$name: FINDING after ${execs:-?} executions; log $log, inputs in $build/artifacts/$name/"
    grep -E 'ERROR|SUMMARY|runtime error|==[0-9]+==' "$log" | head -20 || true
    status=1
  fi
done
echo "fuzz: $passed passed, $((${#names[@]} - passed)) failed"
exit $status
