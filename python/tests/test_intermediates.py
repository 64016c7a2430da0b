"""extract(intermediates=True) returns the rasters the extraction made, the
very ones the tool's `extract --dump` writes; the feedback names the fault
of a capture made to have it."""
import json
import os
import subprocess

import numpy as np
import pytest

import vamor
from conftest import SAMPLE_IMAGES

NAMES = ["input", "conditioned", "orientation", "disorder", "foreground", "binary", "skeleton"]


def test_intermediates_equal_the_tools_dump(tool, tmp_path):
    path, dpi = SAMPLE_IMAGES[2]
    e = vamor.extract(vamor.read_pgm(path), dpi=dpi, intermediates=True)
    assert list(e.intermediates) == NAMES
    subprocess.run([tool, "extract", path, "--dpi", str(dpi), "--dump", str(tmp_path)], check=True)
    index = json.loads((tmp_path / "index.json").read_text())
    assert [r["name"] for r in index["rasters"]] == NAMES
    for name in NAMES:
        dumped = vamor.read_pgm(os.path.join(tmp_path, name + ".pgm"))
        mine = e.intermediates[name]
        if name == "foreground":
            assert mine.dtype == np.bool_
            mine = np.where(mine, 255, 0).astype(np.uint8)
        assert np.array_equal(mine, dumped), name


def test_intermediates_hold_the_measures_of_the_score():
    path, dpi = SAMPLE_IMAGES[4]
    image = vamor.read_pgm(path)
    plain = vamor.extract(image, dpi=dpi)
    assert plain.intermediates is None
    # Halving the declared resolution draws the image at twice its size.
    e = vamor.extract(image, dpi=250, intermediates=True)
    h, w = image.shape
    for name, raster in e.intermediates.items():
        assert raster.shape == (2 * h, 2 * w), name
    foreground = e.intermediates["foreground"]
    disorder = e.intermediates["disorder"]
    # The disorder score is the mean disorder over the foreground ...
    assert int(disorder[foreground].sum()) // int(foreground.sum()) == e.disorder_score
    # ... and the foreground share counts the inner pixels over all of them.
    inner = int(foreground[1:-1, 1:-1].sum())
    assert inner * 100 // foreground.size == e.foreground_percent
    assert "dpi" in [f["code"] for f in e.feedback]
    dpi_item = next(f for f in e.feedback if f["code"] == "dpi")
    assert abs(dpi_item["suggested_dpi"] - 500) <= 100
    assert vamor.extract(image, dpi=dpi).feedback == []


@pytest.mark.parametrize("grey", [0, 200])
def test_feedback_of_a_blank_image(grey):
    e = vamor.extract(np.full((300, 300), grey, np.uint8))
    assert [f["code"] for f in e.feedback] == ["empty", "failed"]
    assert e.feedback[0]["message"].startswith("The image is empty or uniform")


def test_feedback_names_the_side_a_print_runs_off():
    y, x = np.mgrid[0:400, 0:400]
    angle = np.radians(70)
    ridges = 128 + 80 * np.sin(2 * np.pi * (-x * np.sin(angle) + y * np.cos(angle)) / 9)
    image = np.where(x < 150, ridges, 230).astype(np.uint8)
    edge = [f for f in vamor.extract(image).feedback if f["code"] == "edge"]
    assert len(edge) == 1
    assert edge[0]["sides"] == ["left"]
    assert "cut off at the left edge" in edge[0]["message"]


@pytest.mark.parametrize("flag", ["no", "", 1, 0, [], 0.0])
def test_intermediates_take_only_a_bool(flag):
    # A str such as "no" is true to Python: only True, False or None decide.
    image = vamor.read_pgm(SAMPLE_IMAGES[0][0])
    with pytest.raises(TypeError, match="intermediates must be a bool, not"):
        vamor.extract(image, intermediates=flag)


def test_intermediates_take_none_and_numpy_bools():
    image = vamor.read_pgm(SAMPLE_IMAGES[0][0])
    assert vamor.extract(image, intermediates=None).intermediates is None
    assert vamor.extract(image, intermediates=np.False_).intermediates is None
    assert list(vamor.extract(image, intermediates=np.True_).intermediates) == NAMES
