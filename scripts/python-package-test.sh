#!/usr/bin/env bash
# Builds the Python package as a user would (source distribution, then the
# wheel from it; the package's own build backend needs nothing to download),
# installs the wheel and, with pip, the source tree into fresh virtual
# environments that see Debian's NumPy, and scores the samples with each from
# another folder. Then the same offline install with the other interpreters
# of the machine (pyenv's, Python 3.9 and later): the one of Debian's version
# reaches Debian's NumPy and scores the samples; the others, which have no
# NumPy and cannot download it, install the package and lack only NumPy.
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
bash scripts/install-deps.sh python3-build python3-venv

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
"$python" -m build --outdir "$work/dist" . >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log"; exit 1; }
wheel=$(ls "$work"/dist/vamor-*.whl)
echo "built $(basename "$wheel") and $(basename "$(ls "$work"/dist/vamor-*.tar.gz)")"

"$python" -m venv --system-site-packages "$work/wheel-env"
"$work/wheel-env/bin/python" -m pip install -q --no-index --no-cache-dir "$wheel"
(cd "$work" && "$work/wheel-env/bin/python" -c "$check" "$root")

# pip install . from the source tree, as a user runs it (with pip's isolated
# build: the backend asks for nothing).
"$python" -m venv --system-site-packages "$work/tree-env"
"$work/tree-env/bin/python" -m pip install -q --no-index --no-cache-dir . \
  >"$work/pip.log" 2>&1 || { tail -40 "$work/pip.log"; exit 1; }
(cd "$work" && "$work/tree-env/bin/python" -c "$check" "$root")

# Other interpreters, 3.9 and later, where the machine has them: PATH's
# python3 and pyenv's. Nothing can be downloaded: the one of Debian's
# version sees Debian's NumPy through a .pth file and must score the
# samples; the others have no NumPy, so they install the source archive
# without dependencies and must import everything but NumPy.
debian_version=$("$python" -c 'import sys; print(sys.version_info[:2])')
sdist=$(ls "$work"/dist/vamor-*.tar.gz)
# Each interpreter once, by the program it runs (PATH's python3 may be a shim).
others=$( (command -v python3 || true; ls -d "${PYENV_ROOT:-$HOME/.pyenv}"/versions/*/bin/python 2>/dev/null) |
  while read -r p; do "$p" -c 'import os, sys; print(os.path.realpath(sys.executable))' 2>/dev/null; done |
  sort -u)
tried=0
for other in $others; do
  [ "$other" = "$(readlink -f "$python")" ] && continue
  "$other" -c 'import sys; sys.exit(sys.version_info < (3, 9))' 2>/dev/null || continue
  version=$("$other" -c 'import sys; print(sys.version_info[:2])')
  env="$work/other-env-$tried"
  rm -rf "$env"
  "$other" -m venv "$env"
  if [ "$version" = "$debian_version" ]; then
    site=$("$env/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
    echo /usr/lib/python3/dist-packages >"$site/debian-packages.pth"
    (cd "$work" && "$env/bin/python" -m pip install -q --no-index --no-cache-dir "$sdist") \
      >"$work/other.log" 2>&1 || { tail -40 "$work/other.log"; exit 1; }
    (cd "$work" && "$env/bin/python" -c "$check" "$root")
  else
    (cd "$work" && "$env/bin/python" -m pip install -q --no-index --no-cache-dir --no-deps \
       "$sdist") >"$work/other.log" 2>&1 || { tail -40 "$work/other.log"; exit 1; }
    (cd "$work" && "$env/bin/python" - <<'PY'
import importlib.util, os, sys
found = importlib.util.find_spec("vamor")
here = os.path.dirname(found.origin)
files = sorted(os.listdir(here))
assert any(f.startswith("_vamor.") and f.endswith(".so") for f in files), files
try:
    import vamor
except ModuleNotFoundError as e:
    assert e.name == "numpy", e
    print(f"vamor installed offline for Python {sys.version.split()[0]} in {here}; only NumPy is missing")
else:
    print(f"vamor {vamor.__version__} installed offline for Python {sys.version.split()[0]}")
PY
    )
  fi
  tried=$((tried + 1))
done
[ "$tried" -gt 0 ] || echo "no other Python 3.9 or later: the package was tried with $python alone"
