#!/usr/bin/env bash
# The distributed batch (vamor.dask, examples/dask_scoring.py) on a real
# cluster on this machine: a `dask scheduler` and worker processes over TCP
# on 127.0.0.1, one worker killed with SIGKILL in mid-batch and another
# started, 2,100 files each with exactly one row, the tool's own; the
# example's result file written whole or not at all. The test starts and
# kills every process itself and is bounded in time.
#   bash scripts/dask-cluster-test.sh [BUILD_DIR]   (default: build; built when it lacks the tool
#                                                    or the module)
# Needs Debian's /usr/bin/python3 with python3-distributed (install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
bash scripts/install-deps.sh python3-numpy python3-pytest python3-dask python3-distributed
if [ ! -x "$build/tools/vamor" ] || ! ls "$build"/python/vamor/_vamor*.so >/dev/null 2>&1; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target vamor_cli _vamor
fi
cd python/tests
# Past the time limit pytest gets SIGINT, so that the test still kills the
# cluster it started.
PYTHONPATH="$root/$build/python" PYTHONDONTWRITEBYTECODE=1 VAMOR_TOOL="$root/$build/tools/vamor" \
  VAMOR_SAMPLES_DIR="$root/samples" timeout -s INT -k 60 900 \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider test_dask_cluster.py
