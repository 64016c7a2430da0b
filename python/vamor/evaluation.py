"""Error versus reject: does the quality predict a matcher's failures?

    >>> import vamor
    >>> result = vamor.evaluate("scores.csv", "qualities.csv", lower_better=["nfiq1"])
    >>> result["qualities"]["vamor_quality"]["area"]     # 1.0 random, lower better
    >>> result["groups"]                                  # per group, with group=...

The same engine and the same object as `vamor evaluate --json`.
"""
from __future__ import annotations

import csv
import io
import os
from typing import Any, Dict, Iterable, Mapping, Optional, Sequence, Union

from . import _vamor

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Rows = Iterable[Sequence[Any]]


def _is_path(value: Any) -> bool:
    return isinstance(value, (str, bytes, os.PathLike))


def _read_table(path: PathLike) -> "tuple[str, str]":
    with open(path, "rb") as f:
        data = f.read()
    return data.decode("utf-8", errors="surrogateescape"), os.fsdecode(path)


def _comparison_text(comparisons: Union[PathLike, Rows]) -> "tuple[str, str]":
    if _is_path(comparisons):
        return _read_table(comparisons)
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    rows = iter(comparisons)
    first = next(rows, None)
    if first is None:
        raise ValueError("comparisons: no comparisons")
    header = ["probe", "gallery", "score", "genuine"][: max(3, min(4, len(first)))]
    writer.writerow(header)
    for row in (first, *rows):
        writer.writerow(_cell(v) for v in row)
    return out.getvalue(), "comparisons"


def _cell(value: Any) -> str:
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


def _quality_text(qualities: Union[PathLike, Mapping[str, Any]]) -> "tuple[str, str]":
    if _is_path(qualities):
        return _read_table(qualities)
    if not isinstance(qualities, Mapping):
        raise TypeError("qualities: expected a path or a mapping of image names")
    columns: Dict[str, None] = {}
    for value in qualities.values():
        for name in value.keys() if isinstance(value, Mapping) else ["quality"]:
            columns.setdefault(str(name), None)
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["image", *columns])
    for image, value in qualities.items():
        cells = value if isinstance(value, Mapping) else {"quality": value}
        writer.writerow([image, *(_cell(cells.get(c, "")) for c in columns)])
    return out.getvalue(), "qualities"


def evaluate(
    comparisons: Union[PathLike, Rows],
    qualities: Union[PathLike, Mapping[str, Any]],
    *,
    fmr: Union[float, Sequence[float]] = 0.01,
    max_reject: float = 0.3,
    lower_better: Sequence[str] = (),
    quality_columns: Optional[Sequence[str]] = None,
    distances: bool = False,
    identity_column: Optional[str] = None,
    name_pattern: Optional[str] = None,
    group: Optional[str] = None,
    group_by_folder: bool = False,
    resamples: int = 1000,
    confidence: float = 0.95,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
) -> Dict[str, Any]:
    """Error versus reject of quality scores against a matcher's comparisons.

    comparisons: a CSV or TSV file (probe, gallery, score and genuine 1/0,
    with a header or those four without), or an iterable of (probe,
    gallery, score[, genuine]) rows. qualities: a CSV or TSV file (image,
    then quality columns), a mapping image -> quality (the column
    "quality"), or image -> {column: quality}.

    At each false match rate (fmr: one or several) the threshold is the
    lowest score at which at most that share of the impostor comparisons
    scores as high or higher. The genuine comparisons are rejected from the
    worst pair quality (the worse image) up, ties as in random order, and
    the FNMR among those kept is given up to max_reject. A column's area is
    the mean FNMR over the steps divided by the FNMR with nothing rejected:
    1.0 for random rejection, lower when the quality finds the failures.

    lower_better: columns where low values are good (NFIQ 1). distances:
    lower scores mean more similar. Without a genuine column the subjects
    come from identity_column (a column of the quality table) or
    name_pattern (e.g. "*_FINGER_IMPRESSION"). group (a column of either
    table) or group_by_folder evaluates each group besides all pooled.
    Intervals come from `resamples` resamples of the subjects at
    `confidence`; the seed is fixed unless given, so results repeat.

    Returns the object `vamor evaluate --json` prints: fmr, threshold, fnmr,
    genuine, impostor, ideal, qualities (per column erc as [fraction
    rejected, FNMR] pairs, area, area_interval, suggested), operating_points
    (one per rate) and groups. Raises ValueError naming the table and line
    of bad input (line 1 is the header of a table made from rows), OSError
    when a file cannot be read. Releases the GIL while it evaluates.
    """
    import json

    fmrs = [float(fmr)] if isinstance(fmr, (int, float)) else [float(f) for f in fmr]
    comparison_text, comparison_source = _comparison_text(comparisons)
    quality_text, quality_source = _quality_text(qualities)
    text = _vamor.evaluate_tables(
        comparison_text,
        comparison_source,
        quality_text,
        quality_source,
        list(quality_columns or []),
        list(lower_better),
        bool(distances),
        identity_column or "",
        name_pattern or "",
        group or "",
        bool(group_by_folder),
        fmrs,
        float(max_reject),
        int(resamples),
        float(confidence),
        seed,
        int(threads or os.cpu_count() or 1),
    )
    return json.loads(text)
