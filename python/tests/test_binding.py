"""The Python binding gives the tool's results and refuses bad input clearly."""
import json
import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

import vamor
from conftest import ALL_IMAGES, SAMPLE_IMAGES, image_id, write_png


def tool_extract(tool, path, dpi, profile=None, params=()):
    cmd = [tool, "extract", path, "--dpi", str(dpi), "--json"]
    if profile is not None:
        cmd += ["--profile", str(profile)]
    for code, value in params:
        cmd += ["--param", f"{code}={value}"]
    out = subprocess.run(cmd, capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def assert_same_as_tool(e, t):
    assert e.result == t["result"]
    assert e.quality == t["quality"]
    assert e.disorder_score == t["disorderScore"]
    assert e.foreground_percent == t["foregroundPercent"]
    assert e.minutiae.tolist() == [
        (m["x"], m["y"], m["direction"], m["type"], m["spread"]) for m in t["minutiae"]
    ]
    assert e.singular_points.tolist() == [
        (s["x"], s["y"], s["direction"], s["type"]) for s in t["singularPoints"]
    ]
    assert e.grid.shape == (t["gridRows"], t["gridCols"])
    assert e.template.hex() == t["template"]
    assert e.feedback == [{k.replace("suggestedDpi", "suggested_dpi"): v for k, v in f.items()}
                          for f in t["feedback"]]


@pytest.fixture(scope="module")
def tool_qualities(tool):
    """The tool's `quality` command (the one-call entry, 500 dpi) on every image."""
    paths = [p for p, _ in ALL_IMAGES]
    out = subprocess.run([tool, "quality", *paths], capture_output=True, text=True, check=True)
    lines = [line.split("\t") for line in out.stdout.splitlines()]
    return {path: int(q) for path, q in lines}


@pytest.mark.parametrize("entry", ALL_IMAGES, ids=image_id)
def test_results_equal_the_tool(entry, tool, tool_qualities):
    path, dpi = entry
    image = vamor.read_pgm(path)
    e = vamor.extract(image, dpi=dpi)
    assert_same_as_tool(e, tool_extract(tool, path, dpi))
    assert (e.width, e.height, e.dpi) == (image.shape[1], image.shape[0], dpi)
    # quality() stops once the foreground is known; its score is the full one.
    assert vamor.quality(image, dpi=dpi) == e.quality
    assert vamor.quality(image) == tool_qualities[path]


SETTINGS = [
    (200, []),
    (1100, []),
    (None, [(10001, 0), (10024, 1), (10020, 20), (110, 2)]),
    (None, [(11000, 1), (10017, 3), (10000, 90)]),
    (600, [(110, 1), (10019, 0)]),
]


@pytest.mark.parametrize("profile,params", SETTINGS)
@pytest.mark.parametrize("entry", SAMPLE_IMAGES, ids=image_id)
def test_profiles_and_parameters_equal_the_tool(entry, profile, params, tool):
    path, dpi = entry
    image = vamor.read_pgm(path)
    t = tool_extract(tool, path, dpi, profile, params)
    assert_same_as_tool(vamor.extract(image, dpi, profile=profile, params=params), t)
    # A mapping applies its items in order, as the pairs do.
    assert_same_as_tool(vamor.extract(image, dpi, profile=profile, params=dict(params)), t)


@pytest.fixture(scope="module")
def sample():
    path, dpi = SAMPLE_IMAGES[0]
    return vamor.read_pgm(path)


@pytest.mark.parametrize("capture", ["live", "card", "latent", "contactless"])
def test_capture_kind_gives_the_tools_feedback(capture, tool, tmp_path):
    # A blank image at 500 dpi: empty and failed, in the words of the kind.
    image = np.full((300, 300), 200, np.uint8)
    path = tmp_path / "blank.pgm"
    path.write_bytes(b"P5\n300 300\n255\n" + image.tobytes())
    out = subprocess.run([tool, "extract", str(path), "--dpi", "500", "--json", "--capture", capture],
                         capture_output=True, text=True, check=True)
    e = vamor.extract(image, 500, capture=capture)
    assert e.feedback == json.loads(out.stdout)["feedback"]
    assert e.quality == vamor.extract(image, 500).quality
    assert e.feedback[-1]["limit"] == "empty"
    assert ("sensor" in e.feedback[0]["message"]) == (capture == "live")


@pytest.mark.parametrize("capture, error", [("ink", ValueError), ("", ValueError),
                                            ("live\0card", ValueError),
                                            (1, TypeError), (None, TypeError)])
def test_bad_capture_kinds_are_refused(sample, capture, error):
    with pytest.raises(error, match="capture"):
        vamor.extract(sample, capture=capture)


def test_result_arrays(sample):
    e = vamor.extract(sample)
    assert e.minutiae.dtype.names == ("x", "y", "direction", "type", "spread")
    assert e.singular_points.dtype.names == ("x", "y", "direction", "type")
    assert all(e.minutiae.dtype[n] == np.int32 for n in e.minutiae.dtype.names)
    assert e.grid.dtype == np.uint8
    assert e.grid.shape == (sample.shape[0] // 16, sample.shape[1] // 16)
    assert isinstance(e.template, bytes) and e.template[1] == e.quality


def _extract_file(path):
    return vamor.extract(vamor.read_pgm(path))


def test_extractions_pickle_and_come_back_from_worker_processes(sample):
    import copy
    import multiprocessing
    import pickle

    plain = vamor.extract(sample)
    full = vamor.extract(sample, 1000, intermediates=True)
    assert plain == vamor.extract(sample) and plain != full and plain != "not an extraction"
    for e in (plain, full):
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            back = pickle.loads(pickle.dumps(e, protocol))
            assert back == e and repr(back) == repr(e)
            assert back.minutiae.dtype == e.minutiae.dtype
        assert copy.deepcopy(e) == e
    back = pickle.loads(pickle.dumps(full))
    assert back.intermediates.keys() == full.intermediates.keys()
    assert all(np.array_equal(back.intermediates[k], v) for k, v in full.intermediates.items())
    # A field that differs makes them unequal: here one raster.
    changed = pickle.loads(pickle.dumps(full))
    changed.intermediates["skeleton"][0, 0] ^= 1
    assert changed != full
    # What a pool of worker processes hands back.
    paths = [p for p, dpi in SAMPLE_IMAGES if dpi == 500][:2]
    with multiprocessing.get_context("fork").Pool(2) as pool:
        assert pool.map(_extract_file, paths) == [_extract_file(p) for p in paths]
    # A state of another version or with arrays of the wrong kind is refused.
    state = plain.__getstate__()
    for bad, error in [((2,) + state[1:], ValueError), ((2**70,) + state[1:], ValueError),
                       (state[:5], ValueError), (state[:1] + ("300",) + state[2:], TypeError),
                       (state[:1] + (2**40,) + state[2:], TypeError),
                       (state[:8] + (np.zeros(3, np.int32),) + state[9:], TypeError),
                       (state[:11] + ("not bytes",) + state[12:], TypeError),
                       (state[:13] + ([],), TypeError)]:
        fresh = vamor.Extraction.__new__(vamor.Extraction)
        with pytest.raises(error):
            fresh.__setstate__(bad)
    # A decoded template is not pickled, under any protocol: its bytes are.
    template = vamor.decode(plain.template)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        with pytest.raises(TypeError, match="pickle the template bytes"):
            pickle.dumps(template, protocol)


def test_layouts_are_copied_not_refused(sample):
    expected = vamor.extract(sample)
    wide = np.zeros((sample.shape[0], 2 * sample.shape[1]), np.uint8)
    wide[:, ::2] = sample
    frozen = sample.copy()
    frozen.setflags(write=False)
    flipped = np.ascontiguousarray(sample[::-1, ::-1])[::-1, ::-1]
    for layout in (wide[:, ::2], np.asfortranarray(sample), frozen, flipped, sample.T.T):
        before = layout.copy()
        e = vamor.extract(layout)
        assert e.template == expected.template
        assert vamor.quality(layout) == expected.quality
        np.testing.assert_array_equal(layout, before)  # the caller's pixels are only read


@pytest.mark.parametrize(
    "image,error,message",
    [
        ([[0] * 32] * 32, TypeError, "numpy.ndarray"),
        (b"\0" * 1024, TypeError, "numpy.ndarray"),
        (np.zeros((32, 32)), TypeError, "dtype uint8, not float64"),
        (np.zeros((32, 32), np.int8), TypeError, "dtype uint8, not int8"),
        (np.zeros((32, 32), bool), TypeError, "dtype uint8, not bool"),
        (np.zeros(1024, np.uint8), ValueError, "2-D"),
        (np.zeros((32, 32, 5), np.uint8), ValueError, "not 5 channels"),
        (np.zeros((0, 32), np.uint8), ValueError, "no pixels"),
        (np.zeros((15, 400), np.uint8), ValueError, "too small to process: 400x15 at 500 dpi, "
         "each side at least 16"),
        (np.zeros((4096, 4096), np.uint8), ValueError, "is 16777216 pixels, at most 8388608 in all"),
        (np.zeros((46341, 100), np.uint8), ValueError, "its height of 46341 pixels is more than "
         "the 46340 a side may have at 500 dpi"),
    ],
    ids=["list", "bytes", "float64", "int8", "bool", "1-D", "5 channels", "empty", "15 rows", "2^24",
         "46341 rows"],
)
def test_bad_images_are_refused(image, error, message):
    for call in (vamor.quality, vamor.extract):
        with pytest.raises(error, match=message):
            call(image)


def test_resolution_bounds(sample):
    for dpi in (49, 5001, 0, -500):
        with pytest.raises(ValueError, match=f"dpi {dpi} is outside 50..5000"):
            vamor.extract(sample, dpi=dpi)
        with pytest.raises(ValueError, match="outside 50..5000"):
            vamor.quality(sample, dpi=dpi)
    # At 5000 dpi a 512-pixel side becomes 51 pixels: still large enough.
    small = vamor.extract(sample[:512, :512], dpi=5000)
    assert small.grid.shape == (3, 3)
    # At 50 dpi the image grows tenfold; 160 by 160 becomes 1600 by 1600.
    assert vamor.extract(sample[:160, :160], dpi=50).grid.shape == (100, 100)


@pytest.mark.parametrize(
    "profile,params,error,message",
    [
        (150, None, ValueError, "profile 150 is not a capture profile"),
        ("200", None, TypeError, "profile must be an int, not str"),
        (None, {5: 0}, ValueError, "parameter 5=0: unknown parameter code"),
        (None, {12: 0}, ValueError, "parameter 12=0: reserved parameter code"),
        (None, {110: 3}, ValueError, "parameter 110=3: value not accepted"),
        (None, [(10000, 1.5)], TypeError, "parameter value must be an int"),
        (None, [(10000,)], TypeError, r"\(code, value\) pair"),
        (None, "10000=1", TypeError, "mapping"),
        (None, 7, TypeError, "mapping"),
        (None, {10000: 2**40}, ValueError, "does not fit 32 bits"),
        (2**70, None, ValueError, "profile 1180591620717411303424 does not fit 32 bits"),
        (None, {10000: -2**70}, ValueError, "does not fit 32 bits"),
        (True, None, TypeError, "profile must be an int, not bool"),
        (None, {110: np.bool_(True)}, TypeError, "parameter value must be an int, not bool"),
    ],
)
def test_bad_settings_are_refused(sample, profile, params, error, message):
    with pytest.raises(error, match=message):
        vamor.extract(sample, profile=profile, params=params)
    with pytest.raises(error, match=message):
        vamor.check_settings(profile, params)


def test_numpy_integers_are_taken_as_settings(sample):
    plain = vamor.extract(sample, profile=100, params={110: 1})
    numpy = vamor.extract(sample, profile=np.int32(100), params={np.int64(110): np.uint8(1)})
    assert numpy.template == plain.template


def test_settings_are_applied_in_order(sample):
    # Profile 600 leaves the grid switch alone, so 110=1 before it still holds.
    with_grid = vamor.extract(sample, profile=600)
    without = vamor.extract(sample, params=[(110, 1), (1000, 600)])
    assert with_grid.template[0] & 4 and not without.template[0] & 4
    assert vamor.extract(sample, params=[(1000, 600), (110, 1)]).template == without.template


def test_read_pgm_errors(tmp_path):
    missing = tmp_path / "missing.pgm"
    with pytest.raises(FileNotFoundError, match="No such file") as raised:
        vamor.read_pgm(missing)
    assert raised.value.filename == str(missing)
    with pytest.raises(IsADirectoryError):
        vamor.read_pgm(tmp_path)
    truncated = tmp_path / "truncated.pgm"
    truncated.write_bytes(b"P5\n20 20\n255\n" + b"\x80" * 100)
    with pytest.raises(ValueError, match="truncated.pgm: truncated PGM file"):
        vamor.read_pgm(str(truncated))
    good = tmp_path / "good.pgm"
    good.write_bytes(b"P5\n# comment\n3 2\n255\n" + bytes(range(6)))
    np.testing.assert_array_equal(vamor.read_pgm(os.fsencode(good)), [[0, 1, 2], [3, 4, 5]])


def run_guarded(script, *args, memory=256 << 20, timeout=30):
    """Runs script in a child whose address space may grow by `memory` bytes
    only, so that a reader or a copy without bounds fails fast instead of
    taking the machine; returns the child's output."""
    limited = f"""
import resource, sys
import numpy as np
import vamor
in_use = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (in_use + {memory}, resource.RLIM_INFINITY))
{script}
"""
    try:
        out = subprocess.run([sys.executable, "-c", limited, *args], capture_output=True,
                             text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the child still ran after {timeout} s")
    assert out.returncode == 0, out.stderr
    return out.stdout


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
def test_readers_refuse_devices_and_fifos_at_once(tmp_path):
    fifo = tmp_path / "scan.pgm"
    os.mkfifo(fifo)
    readers = ["read_pgm"] + (["read_image"] if hasattr(vamor, "read_image") else [])
    out = run_guarded("""
for reader in sys.argv[2:]:
    for path in ("/dev/zero", sys.argv[1]):
        try:
            getattr(vamor, reader)(path)
            print(reader, path, "read")
        except ValueError as e:
            print(e)
""", str(fifo), *readers, timeout=20)
    assert out.splitlines() == [f"{p}: not a regular file" for p in ("/dev/zero", fifo)] * len(readers)
    # A sparse file one byte over the 1 GiB limit takes no disk space.
    huge = tmp_path / "huge.pgm"
    with open(huge, "wb") as f:
        f.truncate((1 << 30) + 1)
    for reader in readers:
        with pytest.raises(ValueError, match="huge.pgm: file too large"):
            getattr(vamor, reader)(huge)


def test_huge_views_are_refused_from_their_shape():
    # 3.6 GB if copied; the child may not even allocate a tenth of that.
    out = run_guarded("""
huge = np.broadcast_to(np.uint8(200), (60000, 60000))
for call in (vamor.quality, vamor.extract):
    try:
        call(huge)
    except ValueError as e:
        print(e)
try:
    vamor.quality(np.broadcast_to(np.uint8(200), (1000, 1000)), dpi=50)
except ValueError as e:
    print(e)
""")
    assert out.splitlines() == [
        "image of 60000x60000 pixels at 500 dpi is too large to process: 60000x60000 at 500 dpi "
        "is 3600000000 pixels, at most 8388608 in all"] * 2 + [
        "image of 1000x1000 pixels at 50 dpi is too large to process: 10000x10000 at 500 dpi "
        "is 100000000 pixels, at most 8388608 in all"]


def test_paths_are_taken_as_python_takes_file_names(tmp_path):
    readers = [vamor.read_pgm] + ([vamor.read_image] if hasattr(vamor, "read_image") else [])
    good = tmp_path / "good.pgm"
    good.write_bytes(b"P5\n3 2\n255\n" + bytes(range(6)))
    (tmp_path / "good.pgm.x").write_bytes(b"not an image")
    # A NUL would cut the name short and read another file: refused as open() refuses it.
    for path in (str(good) + "\0.x", os.fsencode(good) + b"\0.x"):
        for read in readers:
            with pytest.raises(ValueError, match="embedded null byte"):
                read(path)
    # A name that is not valid UTF-8, as bytes, as the str os.fsdecode gives and as a Path.
    raw = os.fsencode(tmp_path) + b"/scan\xff.pgm"
    with open(raw, "wb") as f:
        f.write(b"P5\n3 2\n255\n" + bytes(range(6)))
    for path in (raw, os.fsdecode(raw), pathlib.Path(os.fsdecode(raw))):
        for read in readers:
            image = read(path)
            np.testing.assert_array_equal(image[0] if isinstance(image, tuple) else image,
                                          [[0, 1, 2], [3, 4, 5]])
    missing = os.fsencode(tmp_path) + b"/absent\xfe.pgm"
    for read in readers:
        with pytest.raises(FileNotFoundError) as raised:
            read(missing)
        assert os.fsencode(raised.value.filename) == missing
        with pytest.raises(TypeError, match="str, bytes or os.PathLike"):
            read(3)


@pytest.mark.parametrize(
    "dpi,same_as",
    [(None, 500), (500.4, 500), (569.01, 569), (np.float32(999.7), 1000), (np.int64(1000), 1000),
     (np.uint16(250), 250)],
)
def test_dpi_may_be_none_or_a_real_number(sample, dpi, same_as):
    assert vamor.quality(sample, dpi) == vamor.quality(sample, same_as)
    e = vamor.extract(sample, dpi=dpi)
    assert e.dpi == same_as and e.template == vamor.extract(sample, same_as).template


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda a: vamor.quality(a, "500"), TypeError, "dpi must be a number, not str"),
        (lambda a: vamor.quality(a, True), TypeError, "dpi must be a number, not bool"),
        (lambda a: vamor.extract(a, [500]), TypeError, "dpi must be a number, not list"),
        (lambda a: vamor.quality(a, float("nan")), ValueError, "dpi nan is not finite"),
        (lambda a: vamor.quality(a, 10**30), ValueError, "outside 50..5000"),
        (lambda a: vamor.quality(a, 49.4), ValueError, "dpi 49.4 is outside 50..5000"),
        (lambda a: vamor.quality(a, dip=500), TypeError, "unexpected keyword argument 'dip'"),
        (lambda a: vamor.extract(a, 500, 0, {}, 1), TypeError, "positional arguments"),
        (lambda a: vamor.extract(a, profile=1.0), TypeError, "profile must be an int"),
    ],
    ids=["str", "bool", "list", "nan", "2^100", "49.4", "keyword", "extra", "profile"],
)
def test_argument_errors_are_short(sample, call, error, message):
    with pytest.raises(error, match=message) as raised:
        call(sample)
    # The message names the argument; it never prints the pixels.
    assert "array" not in str(raised.value) and len(str(raised.value)) < 120


@pytest.mark.skipif(not hasattr(vamor, "read_image"), reason="built without the image readers")
def test_file_bytes_count_against_the_readers_budget(tmp_path):
    # 1 MiB of raster, 1 MiB of 8-bit image: the decode alone fits in the
    # budgets below, the file and the decode together do not.
    side = 1024
    path = tmp_path / "a.pgm"
    path.write_bytes(b"P5\n%d %d\n255\n" % (side, side) + bytes([128]) * (side * side))
    core = vamor._vamor
    try:
        core._set_decode_budget(side * side + (1 << 19))
        cause = "a.pgm: decoding this 1024x1024 PGM image needs 1 MiB besides the file's"
        with pytest.raises(ValueError, match=cause):
            vamor.read_image(path)
        core._set_decode_budget(1 << 19)
        with pytest.raises(ValueError, match="a.pgm: file too large: reading it needs 2 MiB"):
            vamor.read_pgm(path)
    finally:
        core._set_decode_budget(1 << 30)
    assert vamor.read_pgm(path).shape == (side, side)


@pytest.mark.skipif(not hasattr(vamor, "read_image"), reason="built without the image readers")
def test_read_image_documents_the_readers_formats(tmp_path):
    formats = vamor.image_formats()
    names = [name for f in formats for name in f["names"]]
    listed = ", ".join(names[:-1]) + " or " + names[-1]
    assert vamor.read_image.__doc__.startswith(f"Reads a {listed} file")
    # The readers' own message for a file of none of them names the same set.
    odd = tmp_path / "odd.bin"
    odd.write_bytes(b"GIF89a")
    with pytest.raises(ValueError, match=re.escape(f"(not {listed})")):
        vamor.read_image(odd)
    for f in formats:
        if f["resolution"] is not None:
            assert f"{f['names'][0]} {f['resolution']}" in " ".join(vamor.read_image.__doc__.split())
    assert all(e.startswith(".") for f in formats for e in f["extensions"])


@pytest.mark.skipif(not hasattr(vamor, "read_image"), reason="built without the image readers")
def test_read_image(tmp_path):
    path, _ = SAMPLE_IMAGES[2]
    pixels = vamor.read_pgm(path)
    image, dpi = vamor.read_image(path)
    np.testing.assert_array_equal(image, pixels)
    assert dpi == 500  # PGM states no resolution: the default
    for stated in (None, 569, 1000):
        png = tmp_path / f"sample-{stated}.png"
        write_png(png, pixels, stated)
        image, dpi = vamor.read_image(png)
        np.testing.assert_array_equal(image, pixels)
        assert dpi == (stated or 500)
    junk = tmp_path / "junk.png"
    junk.write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(40))
    with pytest.raises(ValueError, match="junk.png: "):
        vamor.read_image(junk)
    with pytest.raises(FileNotFoundError, match="absent.tif"):
        vamor.read_image(tmp_path / "absent.tif")


needs_decoder = pytest.mark.skipif(not hasattr(vamor, "decode"), reason="built without the decoder")


@needs_decoder
@pytest.mark.parametrize("entry", SAMPLE_IMAGES, ids=image_id)
def test_decode_gives_back_the_features(entry):
    path, dpi = entry
    e = vamor.extract(vamor.read_pgm(path), dpi)
    d = vamor.decode(e.template)
    assert d.quality == e.quality
    assert d.minutiae.tolist() == e.minutiae.tolist()
    kinds = {1: 1, -1: -1, 2: 2}
    assert d.singular_points.tolist() == [
        (x, y, direction, kinds.get(kind, 0)) for x, y, direction, kind in e.singular_points.tolist()
    ]
    np.testing.assert_array_equal(d.grid, e.grid)
    # Without the grid and the spread bytes (code 110 = 2).
    lean = vamor.decode(bytearray(vamor.extract(vamor.read_pgm(path), dpi, params={110: 2}).template))
    assert lean.grid is None and lean.flags & 5 == 0
    assert lean.minutiae[["x", "y", "direction", "type"]].tolist() == e.minutiae[
        ["x", "y", "direction", "type"]
    ].tolist()


@needs_decoder
def test_decode_refuses_bad_templates(sample):
    t = vamor.extract(sample).template
    for bad in (b"", t[:6], t[:-1], t + b"\0"):
        with pytest.raises(ValueError, match="not a valid template"):
            vamor.decode(bad)
    for wrong in (t.hex(), 5, None):
        with pytest.raises(TypeError, match="bytes-like"):
            vamor.decode(wrong)
    assert vamor.decode(memoryview(t)).quality == t[1]


def test_type_stubs_cover_the_module():
    import ast

    import vamor._vamor as core

    stub = ast.parse(open(os.path.join(os.path.dirname(vamor.__file__), "_vamor.pyi")).read())
    declared = {}
    for node in stub.body:
        if isinstance(node, ast.ClassDef):
            declared[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        elif isinstance(node, ast.FunctionDef):
            declared[node.name] = None
        elif isinstance(node, ast.AnnAssign):
            declared[node.target.id] = None
    public = {name for name in dir(core) if not name.startswith("_")}
    assert public == set(declared)
    for name, members in declared.items():
        if members is not None:
            obj = getattr(core, name)
            assert members == {m for m in dir(obj) if not m.startswith("_")}, name
        elif callable(getattr(core, name)):
            assert getattr(core, name).__doc__, f"{name} has no docstring"


def test_memory_exhaustion_raises_memory_error_and_the_next_call_works():
    # In a child process whose address space leaves room for small images only.
    script = """
import resource, sys
import numpy as np
import vamor
small = vamor.read_pgm(sys.argv[1])
expected = vamor.extract(small).template
big = np.full((2800, 2800), 128, np.uint8)
big[::4] = 0
in_use = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (in_use + (16 << 20), resource.RLIM_INFINITY))
for call in (vamor.extract, vamor.quality):
    try:
        call(big)
        sys.exit(call.__name__ + " did not run out of memory")
    except MemoryError as e:
        assert str(e) == "out of memory during the extraction", e
assert vamor.extract(small).template == expected
"""
    out = subprocess.run([sys.executable, "-c", script, SAMPLE_IMAGES[2][0]],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
