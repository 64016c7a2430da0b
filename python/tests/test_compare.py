"""vamor.compare: the matcher's score from extractions, templates and arrays."""
import numpy as np
import pytest

import vamor
from conftest import SAMPLE_IMAGES


@pytest.fixture(scope="module")
def extractions():
    found = [vamor.extract(vamor.read_pgm(path), dpi) for path, dpi in SAMPLE_IMAGES]
    # The prints with the most minutiae (some samples are too poor for any).
    return sorted(found, key=lambda e: -len(e.minutiae))[:3]


def test_a_print_matches_itself_far_better_than_another(extractions):
    a, b = extractions[0], extractions[1]
    self_score = vamor.compare(a, a)
    assert self_score > 4 * vamor.compare(a, b)
    assert vamor.compare(a, b) == vamor.compare(b, a)


def test_templates_and_minutia_arrays_compare_as_the_extraction(extractions):
    a, b = extractions[0], extractions[2]
    decoded = vamor.decode(a.template)
    assert vamor.compare(decoded, b) == vamor.compare(a, b)
    # Without a grid the print's area comes from the minutiae: a score all the same.
    assert vamor.compare(a.minutiae, a.minutiae) > 0


def test_bad_input_is_refused(extractions):
    a = extractions[0]
    empty = a.minutiae[:0]
    with pytest.raises(ValueError, match="no minutiae"):
        vamor.compare(empty, a)
    bad = a.minutiae.copy()
    bad["direction"][0] = 300
    with pytest.raises(ValueError, match="direction"):
        vamor.compare(a, bad)
    with pytest.raises(ValueError, match="field 'type'"):
        vamor.compare(np.zeros(3, dtype=[("x", "i4"), ("y", "i4"), ("direction", "i4")]), a)
    with pytest.raises(TypeError):
        vamor.compare("a.pgm", a)


@pytest.mark.parametrize("field", ["x", "y", "direction", "type"])
def test_a_field_of_several_values_per_minutia_is_refused(extractions, field):
    # Read as one column it would give twice as many values as minutiae.
    m = extractions[0].minutiae
    dtype = [(name, "i4", (2,) if name == field else ()) for name in ("x", "y", "direction", "type")]
    wide = np.zeros(len(m), dtype=dtype)
    for name in ("x", "y", "direction", "type"):
        if name == field:
            wide[name][:, 0] = m[name]
        else:
            wide[name] = m[name]
    with pytest.raises(ValueError, match=f"field '{field}' must hold one number per minutia"):
        vamor.compare(wide, extractions[0])


def _retyped(m, field, dtype, values):
    out = np.zeros(len(m), dtype=[(n, dtype if n == field else m.dtype[n])
                                  for n in ("x", "y", "direction", "type")])
    for n in ("x", "y", "direction", "type"):
        out[n] = values if n == field else m[n]
    return out


@pytest.mark.parametrize("field", ["x", "y", "direction", "type"])
def test_minutia_fields_must_hold_integers_that_fit(extractions, field):
    a = extractions[0]
    m = a.minutiae
    # Integers of any width and sign that hold the values compare as they are.
    for dtype in ("i8", "u2", "u8"):
        assert vamor.compare(_retyped(m, field, dtype, m[field]), a) == vamor.compare(a, a)
    # A fraction would be cut off (3.9 read as 3), a bool read as a number.
    for dtype in ("f8", "f4", "?", "c16"):
        with pytest.raises(TypeError, match=f"field '{field}' must hold integers, not"):
            vamor.compare(_retyped(m, field, dtype, m[field] != 0 if dtype == "?" else m[field]), a)
    # A value beyond 32 bits would wrap round into range.
    for dtype, offset in (("i8", 2**32), ("u8", 2**32), ("i8", -2**32)):
        with pytest.raises(ValueError, match=f"field '{field}' holds a value beyond 32 bits"):
            vamor.compare(a, _retyped(m, field, dtype, m[field].astype("i8") + offset))
