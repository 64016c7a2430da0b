"""Images and paths shared by the Python tests.

The samples of the repository are always there; the development images of
VAMOR_TESTDATA_DIR join them when that folder exists.
"""
import csv
import os

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SAMPLES_DIR = os.environ.get("VAMOR_SAMPLES_DIR", os.path.join(ROOT, "samples"))
TESTDATA_DIR = os.environ.get("VAMOR_TESTDATA_DIR", os.path.join(ROOT, "..", "shared", "testdata"))
TOOL = os.environ.get("VAMOR_TOOL", "")


def _index(folder):
    """(path, dpi) for every image listed in folder/index.tsv."""
    index = os.path.join(folder, "index.tsv")
    if not os.path.isfile(index):
        return []
    with open(index, newline="") as f:
        return [
            (os.path.join(folder, row["file"]), int(row["dpi"]))
            for row in csv.DictReader(f, delimiter="\t")
        ]


SAMPLE_IMAGES = _index(SAMPLES_DIR)
DEVELOPMENT_IMAGES = _index(os.path.join(TESTDATA_DIR, "fingerprints"))
ALL_IMAGES = SAMPLE_IMAGES + DEVELOPMENT_IMAGES

assert SAMPLE_IMAGES, f"no sample images in {SAMPLES_DIR}"


def image_id(entry):
    return os.path.basename(entry[0])


@pytest.fixture(scope="session")
def tool():
    if not TOOL or not os.path.isfile(TOOL):
        pytest.skip("the vamor tool is not built (VAMOR_TOOL not set)")
    return TOOL


def pytest_report_header(config):
    missing = "" if DEVELOPMENT_IMAGES else f" (development images absent: {TESTDATA_DIR})"
    return f"vamor images: {len(SAMPLE_IMAGES)} samples, {len(DEVELOPMENT_IMAGES)} development{missing}"


def pytest_sessionfinish(session, exitstatus):
    # A run that collected nothing has tested nothing: fail it rather than
    # let it pass as "no tests" (pytest's exit status 5).
    if exitstatus == pytest.ExitCode.NO_TESTS_COLLECTED:
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


def write_png(path, image, dpi=None):
    """Writes a 2-D uint8 array as an 8-bit grey PNG, stating dpi when given."""
    import struct
    import zlib

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    height, width = image.shape
    rows = b"".join(b"\0" + image[r].tobytes() for r in range(height))
    png = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    if dpi is not None:
        per_metre = round(dpi / 0.0254)
        png += chunk(b"pHYs", struct.pack(">IIB", per_metre, per_metre, 1))
    png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png)
