#!/usr/bin/env bash
# ThreadSanitizer over the tests that call the library from many threads at
# once, and over the tool scoring a batch with several worker threads. Any
# data race fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="$(nproc)"
build=build-tsan

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAMOR_SANITIZE=thread \
  -DVAMOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target vamor_tests vamor_cli

# scripts/tsan-suppressions.txt: races inside libcairo, which is not built
# for ThreadSanitizer (see the file).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt"
# Older ThreadSanitizer runtimes cannot map their shadow memory under the
# address-space randomisation of newer kernels; running without it is safe.
run=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
echo "== thread tests under ThreadSanitizer"
"${run[@]}" "$build/tests/vamor_tests" --gtest_filter='Thread*:*Thread*' --gtest_brief=1
echo "== the tool's parallel batch under ThreadSanitizer"
"${run[@]}" "$build/tools/vamor" quality --jsonl -j 4 samples >/dev/null
echo "== the tool drawing pictures and a sheet in parallel under ThreadSanitizer"
pictures="$(mktemp -d)"
"${run[@]}" "$build/tools/vamor" inspect -j 4 --no-progress samples -o "$pictures/p" \
  --sheet "$pictures/sheet.png" >/dev/null
rm -rf "$pictures"
echo "tsan: the thread tests, a 4-worker batch and 4-worker pictures ran clean"
