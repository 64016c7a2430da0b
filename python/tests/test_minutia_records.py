"""Standard minutia records from Python: the tool's bytes, and read back.

Needs NumPy and pytest (Debian's python3 has both).
"""
import os
import subprocess
import tempfile

import numpy as np
import pytest

import vamor
from conftest import SAMPLE_IMAGES, TESTDATA_DIR, TOOL, image_id


@pytest.mark.parametrize("entry", SAMPLE_IMAGES, ids=image_id)
@pytest.mark.parametrize("fmt", ["iso", "ansi", "xyt"])
def test_records_are_the_tools_bytes(entry, fmt):
    if not TOOL:
        pytest.skip("the vamor tool is not built")
    path, dpi = entry
    extraction = vamor.extract(vamor.read_pgm(path), dpi)
    record = vamor.minutia_record(extraction, fmt)
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "record")
        subprocess.run([TOOL, "extract", "--format", fmt, "--dpi", str(dpi), "-o", out, path],
                       check=True, stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            assert record == f.read()
    if fmt == "xyt":
        assert record.count(b"\n") == len(extraction.minutiae)
        return
    parsed = vamor.read_minutia_record(record)
    assert parsed["format"] == fmt
    assert (parsed["width"], parsed["height"]) == (extraction.width, extraction.height)
    assert len(parsed["minutiae"]) == min(len(extraction.minutiae), 255)
    types = [m["type"] for m in parsed["minutiae"]]
    assert types == [2 if t == 1 else 1 for t in extraction.minutiae["type"][:255]]


def test_records_of_another_system_and_bad_input():
    path = os.path.join(TESTDATA_DIR, "minutia-records", "iso-matching.dat")
    if os.path.isfile(path):
        with open(path, "rb") as f:
            parsed = vamor.read_minutia_record(f.read())
        assert parsed["format"] == "iso"
        assert (parsed["width"], parsed["height"]) == (224, 288)
        assert len(parsed["minutiae"]) == 38
        assert parsed["trailing_bytes"] == 384 - parsed["record_length"]
    with pytest.raises(ValueError, match="byte"):
        vamor.read_minutia_record(b"FMR\0 20\0\0\0")
    with pytest.raises(ValueError, match="^cannot read the minutia record: not a finger minutia "
                                         "record: no \"FMR\" identifier"):
        vamor.read_minutia_record(b"")
    # A str or an int is no record (bytes() would make zeros of an int).
    for wrong in ("FMR", 8):
        with pytest.raises(TypeError, match="bytes-like"):
            vamor.read_minutia_record(wrong)
    extraction = vamor.extract(vamor.read_pgm(SAMPLE_IMAGES[0][0]))
    with pytest.raises(ValueError, match="format"):
        vamor.minutia_record(extraction, "wsq")
    record = vamor.minutia_record(extraction)
    for call in (lambda: vamor.minutia_record(extraction, 5),
                 lambda: vamor.minutia_record(extraction, None),
                 lambda: vamor.read_minutia_record(record, 5),
                 lambda: vamor.read_minutia_record(record, b"iso")):
        with pytest.raises(TypeError, match="^format must be a str"):
            call()
    if hasattr(vamor, "decode"):
        with pytest.raises(TypeError, match="takes an Extraction, not Template"):
            vamor.minutia_record(vamor.decode(extraction.template))


def test_records_refuse_an_image_wider_than_their_16_bit_fields():
    # 70000 x 480 at 2000 dpi is 17500 x 120 at 500 dpi: it can be extracted,
    # but no record can state its width.
    e = vamor.extract(np.full((480, 70000), 128, np.uint8), 2000)
    for fmt in ("iso", "ansi", "xyt"):
        with pytest.raises(ValueError, match="16 bits, at most 65535 pixels; the image is 70000x480"):
            vamor.minutia_record(e, fmt)


def test_records_refuse_a_minutia_beyond_their_14_bit_coordinates():
    # A print at the right end of an image 16600 pixels wide has minutiae on
    # both sides of x 16384: the binary records refuse it, naming the
    # minutia, rather than leave those minutiae out; xyt has them all.
    path = next(p for p, _ in SAMPLE_IMAGES if "unattributed300" in p)
    print_ = vamor.read_pgm(path)
    image = np.full((print_.shape[0], 16600), 255, np.uint8)
    image[:, -print_.shape[1]:] = print_
    e = vamor.extract(image)
    assert (e.minutiae["x"] > 16383).any() and (e.minutiae["x"] <= 16383).any()
    for fmt in ("iso", "ansi"):
        with pytest.raises(ValueError, match=r"^a minutia record holds each coordinate in 14 bits, "
                                             r"0 to 16383; minutia \d+ \(counting from 0\) is at x "):
            vamor.minutia_record(e, fmt)
    assert vamor.minutia_record(e, "xyt").count(b"\n") == len(e.minutiae)
