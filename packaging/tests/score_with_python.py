"""Prints "<file>\t<quality>" for each image, as the tool's quality command,
through the vamor package found on PYTHONPATH, which must lie under PREFIX.

usage: score_with_python.py PREFIX IMAGE.pgm...
"""
import os
import sys

import vamor

prefix = os.path.realpath(sys.argv[1])
if not os.path.realpath(vamor.__file__).startswith(prefix + os.sep):
    sys.exit(f"vamor was imported from {vamor.__file__}, not from {prefix}")
for path in sys.argv[2:]:
    print(f"{path}\t{vamor.quality(vamor.read_pgm(path))}")
