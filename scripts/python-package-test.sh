#!/usr/bin/env bash
# Builds the Python package as a user would (source distribution, then the
# wheel from it, with Debian's setuptools, wheel and pybind11 instead of
# downloaded ones: --no-isolation), installs the wheel and, with pip, the
# source tree into fresh virtual environments that see Debian's NumPy, and
# scores the samples with each from another folder.
#   bash scripts/python-package-test.sh [WORK_DIR]   (default: a new temporary folder)
# Needs Debian's /usr/bin/python3; installs python3-build and python3-venv
# when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
# The image readers must be in every build here (install-deps.sh installs
# their libraries): no quiet fallback to the PGM reader alone.
export VAMOR_IMAGE_READERS=1
root=$PWD
if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
python=/usr/bin/python3

# The build's packages and, besides them, python -m build and venv.
bash scripts/install-deps.sh python3-build python3-venv python3-setuptools python3-wheel

# The sample images with their resolutions, and what the tool scores them
# (when it is built): the installed package must give the same.
check=$(cat <<'PY'
import csv, os, subprocess, sys
import vamor
here = os.path.dirname(vamor.__file__)
assert not here.startswith(sys.argv[1]), f"vamor imported from the source tree: {here}"
samples = os.path.join(sys.argv[1], "samples")
with open(os.path.join(samples, "index.tsv"), newline="") as f:
    rows = list(csv.DictReader(f, delimiter="\t"))
paths = [os.path.join(samples, r["file"]) for r in rows]
scores = [vamor.quality(*vamor.read_image(p)) if hasattr(vamor, "read_image")
          else vamor.quality(vamor.read_pgm(p)) for p in paths]
assert all(0 <= q <= 120 for q in scores), scores
tool = os.path.join(sys.argv[1], "build", "tools", "vamor")
if os.path.isfile(tool):
    out = subprocess.run([tool, "quality", *paths], capture_output=True, text=True, check=True)
    assert [int(line.split("\t")[1]) for line in out.stdout.splitlines()] == scores, out.stdout
print(f"vamor {vamor.__version__} from {here}: {len(scores)} samples scored {scores}")
PY
)

rm -rf "$work/dist" "$work/wheel-env" "$work/tree-env"
"$python" -m build --no-isolation --outdir "$work/dist" . >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log"; exit 1; }
wheel=$(ls "$work"/dist/vamor-*.whl)
echo "built $(basename "$wheel") and $(basename "$(ls "$work"/dist/vamor-*.tar.gz)")"

"$python" -m venv --system-site-packages "$work/wheel-env"
"$work/wheel-env/bin/python" -m pip install -q --no-index --no-cache-dir "$wheel"
(cd "$work" && "$work/wheel-env/bin/python" -c "$check" "$root")

# pip install . from the source tree, as a user runs it (here without
# downloading the build requirements).
"$python" -m venv --system-site-packages "$work/tree-env"
"$work/tree-env/bin/python" -m pip install -q --no-index --no-cache-dir --no-build-isolation . \
  >"$work/pip.log" 2>&1 || { tail -40 "$work/pip.log"; exit 1; }
(cd "$work" && "$work/tree-env/bin/python" -c "$check" "$root")

# Another interpreter of the same version where the machine has one (pyenv's
# python3 here): nothing can be downloaded, so Debian's NumPy, pybind11 and
# wheel reach its environment through a .pth file.
other=$(command -v python3 || true)
if [ -n "$other" ] && [ "$(readlink -f "$other")" != "$(readlink -f "$python")" ] &&
   [ "$("$other" -c 'import sys; print(sys.version_info[:2])')" = \
     "$("$python" -c 'import sys; print(sys.version_info[:2])')" ]; then
  rm -rf "$work/other-env"
  "$other" -m venv "$work/other-env"
  site=$("$work/other-env/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
  echo /usr/lib/python3/dist-packages >"$site/debian-packages.pth"
  (cd "$work" && "$work/other-env/bin/python" -m pip install -q --no-index --no-cache-dir \
     --no-build-isolation "$(ls "$work"/dist/vamor-*.tar.gz)") >"$work/other.log" 2>&1 ||
    { tail -40 "$work/other.log"; exit 1; }
  (cd "$work" && "$work/other-env/bin/python" -c "$check" "$root")
else
  echo "no other Python of the same version: the wheel was tried with $python alone"
fi
