"""Builds the extension vamor._vamor with CMake (see pyproject.toml).

The project's CMake build compiles the core library and the module exactly
as for the tool, for the interpreter that runs this build; the package's
Python files come from python/vamor. The image readers of read_image() need
the development files of libpng, libtiff, libjpeg, OpenJPEG, Leptonica and
cairo; when
CMake cannot find them the module is built with the PGM reader alone, and
VAMOR_IMAGE_READERS=1 makes that an error instead (=0 leaves them out).
CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile jobs (default: one per
processor) and CMAKE_ARGS adds options to the CMake configure step.
"""
import hashlib
import os
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        import pybind11

        # One CMake folder per interpreter: interpreters of one version share
        # build_temp, and CMake would keep the first one's headers.
        tag = hashlib.sha1(sys.executable.encode()).hexdigest()[:8]
        build = Path(self.build_temp).resolve() / f"cmake-{tag}"
        options = [
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVAMOR_BUILD_TESTS=OFF",
            "-DVAMOR_BUILD_BENCH=OFF",
            "-DVAMOR_BUILD_PYTHON=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
        ] + shlex.split(os.environ.get("CMAKE_ARGS", ""))
        readers = os.environ.get("VAMOR_IMAGE_READERS", "auto")
        if readers == "0" or not self._configure(build, options + ["-DVAMOR_BUILD_TOOLS=ON"],
                                                 quiet=readers == "auto"):
            if readers == "1":
                sys.exit("CMake could not configure the image readers (see above)")
            if readers == "auto":
                print("vamor: image reader libraries not found; building with the PGM reader "
                      "alone (read_image() will be missing)", file=sys.stderr)
            shutil.rmtree(build, ignore_errors=True)
            if not self._configure(build, options + ["-DVAMOR_BUILD_TOOLS=OFF"], quiet=False):
                sys.exit("CMake could not configure the Python module (see above)")
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "_vamor", "-j", jobs],
                       check=True)
        built = sorted((build / "python" / "vamor").glob("_vamor*"))
        built = [p for p in built if p.suffix in (".so", ".pyd")]
        if len(built) != 1:
            sys.exit(f"expected one compiled module in {build / 'python' / 'vamor'}, found {built}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)

    @staticmethod
    def _configure(build, options, quiet):
        build.mkdir(parents=True, exist_ok=True)
        run = subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *options],
                             stdout=subprocess.PIPE if quiet else None,
                             stderr=subprocess.STDOUT if quiet else None)
        return run.returncode == 0


setup(
    ext_modules=[CMakeExtension("vamor._vamor")],
    cmdclass={"build_ext": CMakeBuild},
    # CMake comes from PyPI only when the machine has none.
    setup_requires=[] if shutil.which("cmake") else ["cmake>=3.16"],
    # Out of the way of the CMake build folder a developer keeps in build/.
    options={"build": {"build_base": "build/python-package"}},
)
