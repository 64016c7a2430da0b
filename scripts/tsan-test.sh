#!/usr/bin/env bash
# ThreadSanitizer over the tests that call the library from many threads at
# once. Any data race fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="$(nproc)"
build=build-tsan

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAMOR_SANITIZE=thread \
  -DVAMOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target vamor_tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Older ThreadSanitizer runtimes cannot map their shadow memory under the
# address-space randomisation of newer kernels; running without it is safe.
run=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
echo "== thread tests under ThreadSanitizer"
"${run[@]}" "$build/tests/vamor_tests" --gtest_filter='Thread*:*Thread*' --gtest_brief=1
