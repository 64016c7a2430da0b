#!/usr/bin/env bash
# AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer over
# the whole test suite and the tool on every test image, then valgrind's
# memcheck on the tool for the sample images. Any finding fails the run.
#
#   bash scripts/sanitize-test.sh            build in build-asan/, run all
#   SANITIZE_SETTINGS=p0,d500 bash ...       only those settings in the sweep
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/hardening-deps.sh valgrind
jobs="${VAMOR_JOBS:-$(nproc)}"
build=build-asan

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAMOR_SANITIZE=address,undefined \
  -DVAMOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="report_objects=1"

echo "== test suite under ASan+UBSan"
# The packaging tests build a consumer and a .deb against the installed
# library with plain compilers, which cannot link the sanitizer runtimes.
ctest --test-dir "$build" --output-on-failure -j"$jobs" -E '^packaging_'


echo "== tool on every test image under ASan+UBSan"
same_as=()
[ -x build/tools/vamor ] && same_as=(--same-as build/tools/vamor)
python3 scripts/tool_sweep.py --tool "$build/tools/vamor" "${same_as[@]}" --jobs "$jobs" \
  --settings "${SANITIZE_SETTINGS:-}"

echo "== valgrind memcheck: the tool on the sample images under every setting"
# memcheck also sees reads of memory that was never written, which the
# sanitizers above do not. On a finding, add --track-origins=yes to see where
# the value came from.
tool=build/tools/vamor
[ -x "$tool" ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build -j"$jobs" --target vamor_cli; }
python3 scripts/tool_sweep.py --tool "$tool" --samples-only --jobs "$jobs" \
  --wrapper "valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect"
