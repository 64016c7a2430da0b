"""The build backend of the Python package (pyproject.toml names it).

It needs nothing but the interpreter's standard library, CMake, a C++17
compiler and pybind11's CMake files (Debian: pybind11-dev), so `pip install .`
works offline with any Python 3.9 or later: there are no build requirements
to download. The wheel is the package the project's CMake build lays out in
python/vamor of its build folder (the compiled _vamor and the Python files),
zipped with its metadata; the source archive holds what that build reads.

The image readers of read_image() need the development files of libpng,
libtiff, libjpeg, OpenJPEG, Leptonica and cairo; when CMake cannot find them
the module is built with the PGM reader alone, and VAMOR_IMAGE_READERS=1
makes that an error instead (=0 leaves them out). CMAKE_BUILD_PARALLEL_LEVEL
sets the compile jobs (default: one per processor) and CMAKE_ARGS adds
options to the CMake configure step.
"""
import base64
import hashlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
NAME = "vamor"
# The package's metadata, in one place (core metadata 2.1).
SUMMARY = "Fingerprint image quality (0..120) and minutiae extraction for NumPy images"
REQUIRES_PYTHON = ">=3.9"
REQUIRES = ["numpy"]
EXTRAS = {"dask": ["dask", "distributed"]}
CLASSIFIERS = [
    "Programming Language :: Python :: 3",
    "Programming Language :: C++",
    "Operating System :: POSIX :: Linux",
    "Topic :: Scientific/Engineering :: Image Processing",
]
# What the CMake build of the module reads, for the source archive.
SOURCE_FILES = ["CMakeLists.txt", "pyproject.toml", "README.md"]
SOURCE_FOLDERS = ["cmake", "include", "src", "readers", "tools", "evaluate", "python", "packaging"]


def _version():
    text = (ROOT / "python" / NAME / "__init__.py").read_text(encoding="utf-8")
    return re.search(r'^__version__ = "([^"]+)"', text, re.MULTILINE).group(1)


def _metadata():
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {NAME}",
        f"Version: {_version()}",
        f"Summary: {SUMMARY}",
        f"Requires-Python: {REQUIRES_PYTHON}",
    ]
    lines += [f"Classifier: {c}" for c in CLASSIFIERS]
    lines += [f"Requires-Dist: {r}" for r in REQUIRES]
    for extra, requires in EXTRAS.items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requires]
    lines.append("Description-Content-Type: text/markdown")
    readme = (ROOT / "python" / "README.md").read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + readme


def _tag():
    """The wheel's tag for the interpreter that runs the build."""
    version = f"{sys.version_info[0]}{sys.version_info[1]}"
    implementation = "cp" if sys.implementation.name == "cpython" else "py"
    abi = f"{implementation}{version}{getattr(sys, 'abiflags', '')}"
    platform = re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())
    return f"{implementation}{version}-{abi}-{platform}"


def _configure(build, options, quiet):
    build.mkdir(parents=True, exist_ok=True)
    run = subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *options],
                         stdout=subprocess.PIPE if quiet else None,
                         stderr=subprocess.STDOUT if quiet else None)
    return run.returncode == 0


def _build_package():
    """Compiles the module with CMake; returns the folder of the laid-out package."""
    if shutil.which("cmake") is None:
        sys.exit("vamor: building the module needs CMake 3.16 or later on PATH")
    # One CMake folder per interpreter: CMake keeps the first one's headers.
    tag = hashlib.sha1(sys.executable.encode()).hexdigest()[:8]
    build = ROOT / "build" / "python-package" / f"cmake-{tag}"
    options = [
        "-DCMAKE_BUILD_TYPE=Release",
        "-DVAMOR_BUILD_TESTS=OFF",
        "-DVAMOR_BUILD_BENCH=OFF",
        "-DVAMOR_BUILD_PYTHON=ON",
        f"-DPython_EXECUTABLE={sys.executable}",
    ]
    try:  # pybind11's own CMake files where the interpreter has the package
        import pybind11
        options.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
    except ImportError:
        pass
    options += shlex.split(os.environ.get("CMAKE_ARGS", ""))
    readers = os.environ.get("VAMOR_IMAGE_READERS", "auto")
    if readers == "0" or not _configure(build, options + ["-DVAMOR_BUILD_TOOLS=ON"],
                                        quiet=readers == "auto"):
        if readers == "1":
            sys.exit("CMake could not configure the image readers (see above)")
        if readers == "auto":
            print("vamor: image reader libraries not found; building with the PGM reader "
                  "alone (read_image() will be missing)", file=sys.stderr)
        shutil.rmtree(build, ignore_errors=True)
        if not _configure(build, options + ["-DVAMOR_BUILD_TOOLS=OFF"], quiet=False):
            sys.exit("CMake could not configure the Python module (see above)")
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    subprocess.run(["cmake", "--build", str(build), "--target", "_vamor", "-j", jobs], check=True)
    package = build / "python" / NAME
    built = [p for p in package.glob("_vamor*") if p.suffix in (".so", ".pyd")]
    if len(built) != 1:
        sys.exit(f"expected one compiled module in {package}, found {built}")
    return package


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(wheel_directory, package):
    version = _version()
    tag = _tag()
    dist_info = f"{NAME}-{version}.dist-info"
    files = []
    for path in sorted(package.rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts:
            files.append((f"{NAME}/{path.relative_to(package).as_posix()}", path.read_bytes()))
    files.append((f"{dist_info}/METADATA", _metadata().encode()))
    wheel = (f"Wheel-Version: 1.0\nGenerator: {NAME}_build\nRoot-Is-Purelib: false\n"
             f"Tag: {tag}\n")
    files.append((f"{dist_info}/WHEEL", wheel.encode()))
    record = [_record_line(name, data) for name, data in files] + [f"{dist_info}/RECORD,,"]
    files.append((f"{dist_info}/RECORD", ("\n".join(record) + "\n").encode()))
    filename = f"{NAME}-{version}-{tag}.whl"
    with zipfile.ZipFile(Path(wheel_directory) / filename, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if name.endswith((".so", ".pyd")) else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return filename


# --- The hooks of PEP 517.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, _build_package())


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{_version()}"
    filename = f"{base}.tar.gz"
    paths = [ROOT / name for name in SOURCE_FILES]
    for folder in SOURCE_FOLDERS:
        paths += [p for p in sorted((ROOT / folder).rglob("*"))
                  if p.is_file() and "__pycache__" not in p.parts and p.suffix != ".pyc"]

    def add(archive, name, data):
        info = tarfile.TarInfo(f"{base}/{name}")
        info.size = len(data)
        info.mtime = 1577836800
        info.mode = 0o644
        archive.addfile(info, io.BytesIO(data))

    with tarfile.open(Path(sdist_directory) / filename, "w:gz", format=tarfile.PAX_FORMAT) as out:
        for path in paths:
            add(out, path.relative_to(ROOT).as_posix(), path.read_bytes())
        add(out, "PKG-INFO", _metadata().encode())
    return filename
