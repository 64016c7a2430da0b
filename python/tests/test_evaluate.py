"""vamor.evaluate: error versus reject from rows, mappings and files."""
import json
import os
import subprocess

import pytest

import vamor
from conftest import SAMPLE_IMAGES, TESTDATA_DIR, TOOL

# Four fingers, two impressions each: genuine scores a 5, b 25, c 45, d 35,
# impostors 10, 20, 30, 40; pair qualities a 10, b 20, c 30, d 40.
ROWS = [
    ("a1", "a2", 5, True), ("b1", "b2", 25, True), ("c1", "c2", 45, True), ("d1", "d2", 35, True),
    ("a1", "b1", 10, False), ("a1", "c1", 20, False), ("b1", "c1", 30, False), ("c1", "d1", 40, False),
]
QUALITIES = {"a1": 10, "a2": 50, "b1": 20, "b2": 20, "c1": 30, "c2": 60, "d1": 40, "d2": 70}
COMPARISONS = os.path.join(TESTDATA_DIR, "comparisons")


def test_rows_and_a_mapping_give_the_hand_computed_curve():
    # One impostor of four may match: 30 falls below the threshold, d's 35
    # is it; a and b fail, and rejecting a (the worst pair) leaves 1 of 3.
    result = vamor.evaluate(ROWS, QUALITIES, fmr=[0.25, 0.5], max_reject=0.5, resamples=0)
    assert result["threshold"] == 35
    assert result["fnmr"] == 0.5
    assert (result["genuine"], result["impostor"]) == (4, 4)
    erc = dict(map(tuple, result["qualities"]["quality"]["erc"]))
    assert erc[0.0] == 0.5 and erc[0.25] == pytest.approx(1 / 3) and erc[0.5] == 0
    assert result["qualities"]["quality"]["area"] == pytest.approx((0.5 + 1 / 3) / 3 / 0.5)
    assert [p["threshold"] for p in result["operating_points"]] == [35, 25]
    # Columns by name, one of them where low is good: its order turns round.
    both = {k: {"q": v, "inverse": 100 - v} for k, v in QUALITIES.items()}
    result = vamor.evaluate(ROWS, both, lower_better=["inverse"], fmr=0.25, max_reject=0.5,
                            resamples=0)
    assert result["qualities"]["inverse"]["erc"] == result["qualities"]["q"]["erc"]


def test_bad_input_names_its_line():
    with pytest.raises(ValueError, match=r"comparisons line 3: the score 'x' is not a number"):
        vamor.evaluate([("a1", "a2", 5, 1), ("a1", "b1", "x", 0)], QUALITIES)
    with pytest.raises(ValueError, match=r"comparisons line 2: image 'e1' has no quality"):
        vamor.evaluate([("e1", "a2", 5, 1)], QUALITIES)
    with pytest.raises(ValueError, match=r"no genuine column"):
        vamor.evaluate([("a1", "a2", 5)], QUALITIES)
    with pytest.raises(ValueError, match=r"false match rate"):
        vamor.evaluate(ROWS, QUALITIES, fmr=1.5)


@pytest.mark.parametrize("arguments, error, message", [
    ({"fmr": "0.25"}, TypeError, "fmr must be a number"),
    ({"resamples": -1}, ValueError, "resamples -1 is outside 0..1000000"),
    ({"resamples": 10**12}, ValueError, "resamples 1000000000000 is outside"),
    ({"resamples": 2.5}, TypeError, "resamples must be an int"),
    ({"seed": -1}, ValueError, "seed -1 is outside"),
    ({"seed": 2**64}, ValueError, "seed 18446744073709551616 is outside"),
    ({"seed": 1.5}, TypeError, "seed must be an int"),
    ({"threads": -1}, ValueError, "threads -1 is outside 0..1024"),
    ({"threads": "4"}, TypeError, "threads must be an int"),
    ({"identity_column": 5}, TypeError, "identity_column must be a str, not int"),
    ({"group": ["sensor"]}, TypeError, "group must be a str, not list"),
])
def test_bad_arguments_get_a_short_error_naming_them(arguments, error, message):
    with pytest.raises(error, match=message):
        vamor.evaluate(ROWS, QUALITIES, **arguments)


def test_a_name_with_a_line_break_is_refused_with_its_line():
    rows = [*ROWS[:2], ("b1", "c1\nx", 30, False)]
    with pytest.raises(ValueError, match=r"comparisons line 4: 'c1\\nx' holds a line break"):
        vamor.evaluate(rows, QUALITIES)
    with pytest.raises(ValueError, match=r"qualities line 3: 'b\\r' holds a line break"):
        vamor.evaluate(ROWS, {"a1": 10, "b\r": 20})


def test_one_column_may_be_named_alone_and_rows_must_be_rows():
    both = {k: {"q": v, "inverse": 100 - v} for k, v in QUALITIES.items()}
    alone = vamor.evaluate(ROWS, both, quality_columns="inverse", lower_better="inverse",
                           fmr=0.25, resamples=0)
    listed = vamor.evaluate(ROWS, both, quality_columns=["inverse"], lower_better=["inverse"],
                            fmr=0.25, resamples=0)
    assert alone == listed and list(alone["qualities"]) == ["inverse"]
    for wrong in (None, 5):
        with pytest.raises(TypeError, match="comparisons: expected a path or an iterable"):
            vamor.evaluate(wrong, QUALITIES)


def test_names_that_are_not_utf8_pass_through_as_the_tool_reads_them(tmp_path, tool):
    # Two prints of one finger and one of another, one of them under a
    # Latin-1 name; the comparison file names them in its bytes.
    import shutil
    samples = [p for p, _ in SAMPLE_IMAGES][:3]
    names = [b"caf\xe9_1", b"caf\xe9_2", b"other_1"]
    for source, name in zip(samples, names):
        shutil.copy(source, os.path.join(os.fsencode(tmp_path), name + b".pgm"))
    table = tmp_path / "c.csv"
    table.write_bytes(b"probe,gallery,score,genuine\n" + names[0] + b"," + names[1] + b",50,1\n" +
                      names[0] + b"," + names[2] + b",5,0\n")
    from_file = vamor.evaluate(str(table), images=str(tmp_path), resamples=0)
    from_rows = vamor.evaluate([(names[0], names[1], 50, 1), (names[0], names[2], 5, 0)],
                               images=str(tmp_path), resamples=0)
    out = subprocess.run([tool, "evaluate", "-c", str(table), "--json", "--resamples", "0",
                          str(tmp_path)], capture_output=True, check=True)
    assert from_file == from_rows == json.loads(out.stdout)
    # A refusal naming such an image keeps its bytes as surrogate escapes.
    with pytest.raises(ValueError, match="caf\udce9_1"):
        vamor.evaluate([(names[0], "x", 5, 1)], {"x": 1})


def test_numpy_values_are_taken_as_their_python_values():
    np = pytest.importorskip("numpy")
    rows = [(p, g, np.float64(s), np.bool_(genuine)) for p, g, s, genuine in ROWS]
    same = vamor.evaluate(ROWS, QUALITIES, fmr=0.25, resamples=10, seed=np.uint64(7))
    assert vamor.evaluate(rows, QUALITIES, fmr=0.25, resamples=10, seed=7) == same


@pytest.mark.skipif(not os.path.isdir(COMPARISONS), reason="the shared comparison sets are absent")
def test_shared_set_as_the_tool_gives_it(tmp_path):
    scores = os.path.join(COMPARISONS, "fvc2002-db1-b-bozorth3.csv")
    qualities = os.path.join(COMPARISONS, "fvc2002-db1-b-qualities.csv")
    result = vamor.evaluate(scores, qualities, lower_better=["nfiq1"], threads=2)
    assert result["threshold"] == 21 and result["genuine"] == 280
    assert result["qualities"]["vamor_quality"]["area"] == pytest.approx(0.7569909186415881)
    low, high = result["qualities"]["vamor_quality"]["area_interval"]
    assert low < result["qualities"]["vamor_quality"]["area"] < high
    if not TOOL:
        pytest.skip("VAMOR_TOOL not set: the tool's output is not compared")
    tool = subprocess.run(
        [TOOL, "evaluate", "-c", scores, "-q", qualities, "--lower-better", "nfiq1", "--json"],
        capture_output=True, check=True, text=True,
    )
    assert json.loads(tool.stdout) == result


def test_images_scored_as_the_quality_command_scores_them():
    # Five sample images, named without folder or extension.
    from conftest import SAMPLE_IMAGES

    names = [os.path.splitext(os.path.basename(p))[0] for p, _ in SAMPLE_IMAGES][:5]
    folder = os.path.dirname(SAMPLE_IMAGES[0][0])
    rows = [(names[0], names[1], 50, 1), (names[2], names[3], 8, 1), (names[0], names[2], 20, 0),
            (names[1], names[3], 10, 0), (names[4], names[0], 5, 0)]
    scored = vamor.evaluate(rows, images=folder, resamples=50)
    table = {}
    for path, dpi in SAMPLE_IMAGES:
        image, _ = vamor.read_image(path)
        table[os.path.splitext(os.path.basename(path))[0]] = {"vamor_quality": vamor.quality(image, dpi)}
    assert scored == vamor.evaluate(rows, table, resamples=50)
    with pytest.raises(ValueError, match=r"comparisons line 7: image 'nowhere' has no quality"):
        vamor.evaluate(rows + [(names[0], "nowhere", 3, 0)], images=folder)
