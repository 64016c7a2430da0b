"""Images as users hand them over: files whose stated resolution is a
placeholder, and colour arrays as Pillow and imageio give them. Python
chooses the resolution and makes grey as the tool does."""
import pickle
import struct
import subprocess
import zlib

import numpy as np
import pytest

import vamor
from conftest import SAMPLE_IMAGES, write_png

needs_readers = pytest.mark.skipif(not hasattr(vamor, "read_image"),
                                   reason="built without the image readers")


def sample_pixels(index=2):
    return vamor.read_pgm(SAMPLE_IMAGES[index][0])


def write_colour_png(path, samples):
    """Writes an (height, width, 3 or 4) uint8 array as an RGB or RGBA PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    height, width, channels = samples.shape
    rows = b"".join(b"\0" + samples[r].tobytes() for r in range(height))
    colour_type = {3: 2, 4: 6}[channels]
    png = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + png)


def write_tiff(path, image, dpi):
    """Writes a 2-D uint8 array as an uncompressed grey TIFF stating dpi per inch."""
    height, width = image.shape
    tags = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 1),
            (273, 4, None), (277, 3, 1), (278, 4, height), (279, 4, width * height),
            (282, 5, None), (283, 5, None), (296, 3, 2)]
    ifd_size = 2 + 12 * len(tags) + 4
    rationals = 8 + ifd_size
    pixels = rationals + 16
    entries = b""
    for tag, kind, value in tags:
        if tag == 273:
            value = pixels
        elif tag in (282, 283):
            value = rationals + (0 if tag == 282 else 8)
        packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        entries += struct.pack("<HHI", tag, kind, 1) + packed
    data = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(tags)) + entries + b"\0" * 4
    data += struct.pack("<II", dpi, 1) * 2 + image.tobytes()
    path.write_bytes(data)


def tool_quality(tool, paths):
    out = subprocess.run([tool, "quality", *map(str, paths)], capture_output=True, text=True,
                         check=True)
    return [int(line.split("\t")[1]) for line in out.stdout.splitlines()]


@needs_readers
def test_read_image_chooses_the_resolution_as_the_tool_does(tmp_path):
    pixels = sample_pixels()
    files = {
        "none.png": (None, 500, "default", None),
        "placeholder-96.png": (96, 500, "ignored-file", 96),
        "placeholder-72.png": (72, 500, "ignored-file", 72),
        "low-200.png": (200, 500, "ignored-file", 200),
        "stated-1000.png": (1000, 1000, "file", 1000),
        "stated-569.png": (569, 569, "file", 569),
        "placeholder-1.tif": (1, 500, "ignored-file", 1),
        "stated-600.tif": (600, 600, "file", 600),
    }
    for name, (stated, dpi, source, file_dpi) in files.items():
        path = tmp_path / name
        if name.endswith(".tif"):
            write_tiff(path, pixels, stated)
        else:
            write_png(path, pixels, stated)
        read = vamor.read_image(path)
        image, chosen = read  # the obvious unpacking gives the rule's resolution
        np.testing.assert_array_equal(image, pixels)
        assert (chosen, read.dpi_source, read.file_dpi) == (dpi, source, file_dpi), name
        assert read.image is image and read.dpi == chosen
        assert read.format == ("tiff" if name.endswith(".tif") else "png")
    pgm = vamor.read_image(SAMPLE_IMAGES[2][0])
    assert (pgm.dpi, pgm.dpi_source, pgm.file_dpi, pgm.format) == (500, "default", None, "pgm")

    placeholder = tmp_path / "placeholder-96.png"
    trusted = vamor.read_image(placeholder, file_dpi="trust")
    assert (trusted.dpi, trusted.dpi_source) == (96, "file")
    assert vamor.read_image(placeholder, default_dpi=1000)[1] == 1000
    given = vamor.read_image(tmp_path / "stated-1000.png", dpi=600.4)
    assert (given.dpi, given.dpi_source, given.file_dpi) == (600, "option", 1000)
    assert "dpi_source='ignored-file'" in repr(vamor.read_image(placeholder))
    again = pickle.loads(pickle.dumps(vamor.read_image(placeholder)))
    assert isinstance(again, vamor.ImageFile) and again.dpi_source == "ignored-file"
    np.testing.assert_array_equal(again.image, pixels)

    for bad, error in [({"dpi": 40}, ValueError), ({"default_dpi": 5001}, ValueError),
                       ({"file_dpi": "always"}, ValueError), ({"dpi": "500"}, TypeError),
                       ({"default_dpi": None}, TypeError)]:
        with pytest.raises(error):
            vamor.read_image(placeholder, **bad)


@needs_readers
def test_obvious_call_on_a_read_file_scores_as_the_tool(tmp_path, tool):
    pixels = sample_pixels()
    paths = []
    for name, stated in [("p96.png", 96), ("p1000.png", 1000), ("none.png", None)]:
        paths.append(tmp_path / name)
        write_png(paths[-1], pixels, stated)
    paths.append(tmp_path / "p1.tif")
    write_tiff(paths[-1], pixels, 1)
    scores = [vamor.quality(*vamor.read_image(p)) for p in paths]
    assert scores == tool_quality(tool, paths)
    # The pair given whole is its image at its dpi.
    assert [vamor.quality(vamor.read_image(p)) for p in paths] == scores
    assert vamor.extract(vamor.read_image(paths[1])).dpi == 1000
    # The pair with a dpi of its own is ambiguous: refused, saying what to give.
    for call in (vamor.quality, vamor.extract):
        with pytest.raises(TypeError, match=r"holds its dpi already: give the pair alone"):
            call(vamor.read_image(paths[1]), 600)
    # The placeholders are scored at 500 dpi, not shrunk to 96 or 1 dpi.
    assert scores[0] == scores[2] == scores[3] == vamor.quality(pixels, 500)


def luma(rgb):
    r, g, b = (rgb[..., i].astype(np.int64) for i in range(3))
    return ((299 * r + 587 * g + 114 * b + 500) // 1000).astype(np.uint8)


def over_white(grey, alpha):
    grey, alpha = grey.astype(np.int64), alpha.astype(np.int64)
    return ((grey * alpha + 255 * (255 - alpha) + 127) // 255).astype(np.uint8)


def test_colour_arrays_become_grey_by_the_readers_rule():
    grey = sample_pixels()
    rng = np.random.default_rng(5)
    tint = rng.integers(-40, 41, size=grey.shape + (3,))
    rgb = np.clip(grey[..., None].astype(np.int64) + tint, 0, 255).astype(np.uint8)
    alpha = rng.integers(0, 256, size=grey.shape, dtype=np.uint8)
    cases = {
        "grey as RGB": (np.repeat(grey[..., None], 3, axis=2), grey),
        "grey as one channel": (grey[..., None], grey),
        "opaque RGBA": (np.dstack([np.repeat(grey[..., None], 3, axis=2),
                                   np.full(grey.shape, 255, np.uint8)]), grey),
        "tinted RGB": (rgb, luma(rgb)),
        "RGB view of another layout": (np.asfortranarray(rgb), luma(rgb)),
        "RGBA with alpha": (np.dstack([rgb, alpha]), over_white(luma(rgb), alpha)),
        "grey and alpha": (np.dstack([grey, alpha]), over_white(grey, alpha)),
    }
    for name, (colour, expected) in cases.items():
        assert vamor.quality(colour) == vamor.quality(expected), name
        assert vamor.extract(colour).template == vamor.extract(expected).template, name
    transparent = np.zeros(grey.shape + (4,), np.uint8)
    assert vamor.quality(transparent) == 0  # laid over white: an empty image


@needs_readers
def test_colour_arrays_score_as_the_tool_scores_their_files(tmp_path, tool):
    grey = sample_pixels(0)
    rng = np.random.default_rng(9)
    rgb = np.clip(grey[..., None].astype(np.int64) + rng.integers(-60, 61, grey.shape + (3,)),
                  0, 255).astype(np.uint8)
    rgba = np.dstack([rgb, rng.integers(128, 256, size=grey.shape, dtype=np.uint8)])
    paths = [tmp_path / "rgb.png", tmp_path / "rgba.png"]
    write_colour_png(paths[0], rgb)
    write_colour_png(paths[1], rgba)
    assert [vamor.quality(rgb), vamor.quality(rgba)] == tool_quality(tool, paths)
    np.testing.assert_array_equal(vamor.read_image(paths[1]).image, over_white(luma(rgb),
                                                                               rgba[..., 3]))


@pytest.mark.parametrize("shape,message", [
    ((32, 32, 5), "not 5 channels"),
    ((32, 32, 0), "not 0 channels"),
    ((4, 32, 32, 3), "not 4-D"),
])
def test_other_shapes_are_refused(shape, message):
    for call in (vamor.quality, vamor.extract):
        with pytest.raises(ValueError, match=message):
            call(np.zeros(shape, np.uint8))
