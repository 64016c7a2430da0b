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

import numpy as np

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
    try:
        rows = iter(comparisons)
    except TypeError:
        raise TypeError("comparisons: expected a path or an iterable of rows, not "
                        f"{type(comparisons).__name__}") from None
    first = next(rows, None)
    if first is None:
        raise ValueError("comparisons: no comparisons")
    header = ["probe", "gallery", "score", "genuine"][: max(3, min(4, len(first)))]
    writer.writerow(header)
    for line, row in enumerate((first, *rows), start=2):
        writer.writerow(_cell(v, "comparisons", line) for v in row)
    return out.getvalue(), "comparisons"


def _cell(value: Any, table: str, line: int) -> str:
    # NumPy's bool (a genuine column taken from an array) is a bool too.
    if isinstance(value, (bool, np.bool_)):
        return "1" if value else "0"
    # A name given as bytes is a file name, as os.fsdecode reads it.
    text = os.fsdecode(value) if isinstance(value, bytes) else str(value)
    # A table holds one row a line: a line break inside a name cannot be told
    # from the end of its row.
    if "\n" in text or "\r" in text:
        raise ValueError(f"{table} line {line}: {text!r} holds a line break")
    return text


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
    for line, (image, value) in enumerate(qualities.items(), start=2):
        cells = value if isinstance(value, Mapping) else {"quality": value}
        writer.writerow([_cell(image, "qualities", line),
                         *(_cell(cells.get(c, ""), "qualities", line) for c in columns)])
    return out.getvalue(), "qualities"


def _image_extensions() -> "tuple[str, ...]":
    formats = getattr(_vamor, "image_formats", None)
    if formats is None:
        return (".pgm",)
    return tuple(ext for f in formats() for ext in f["extensions"])


def _stem(name: str) -> str:
    base = name.replace("\\", "/").rsplit("/", 1)[-1]
    root, ext = os.path.splitext(base)
    return root if ext.lower() in _image_extensions() else base


def _find_images(names: Sequence[str], roots: Sequence[PathLike]) -> Dict[str, str]:
    """The file of each name, as the tool finds it: a path below a root,
    with or without its extension, or a file name found once below them;
    without roots, the name itself (an image extension may be left off)."""
    extensions = _image_extensions()
    found: Dict[str, str] = {}
    if not roots:
        for name in names:
            for candidate in (name, *(name + ext for ext in extensions)):
                if os.path.isfile(candidate):
                    found[name] = candidate
                    break
        return found
    keys: Dict[str, Optional[str]] = {}

    def add(key: str, file: str) -> None:
        if keys.setdefault(key, file) != file:
            keys[key] = None  # several files: ambiguous

    for root in map(os.fsdecode, roots):
        files = [root] if os.path.isfile(root) else [
            os.path.join(folder, f)
            for folder, _, entries in os.walk(root)
            for f in entries
            if os.path.splitext(f)[1].lower() in extensions
        ]
        for file in files:
            add(file, file)
            relative = os.path.relpath(file, root)
            add(relative, file)
            add(os.path.splitext(relative)[0], file)
            add(_stem(file), file)
    for name in names:
        file = keys.get(name) or keys.get(_stem(name))
        if file:
            found[name] = file
    return found


def _scored_qualities(
    comparison_text: str, comparison_source: str, roots: Sequence[PathLike], threads: int
) -> Dict[str, int]:
    """Every image the comparisons name, scored as `vamor quality` scores it."""
    from concurrent.futures import ThreadPoolExecutor

    from .dask import score_file

    first_line = comparison_text.split("\n", 1)[0]
    rows = list(csv.reader(io.StringIO(comparison_text), delimiter="\t" if "\t" in first_line else ","))
    header = [c.strip().lower() for c in rows[0]] if rows else []
    has_header = len(header) >= 3 and not _is_number(header[2])
    columns = (0, 1)
    if has_header and "probe" in header and "gallery" in header:
        columns = (header.index("probe"), header.index("gallery"))
    names: Dict[str, int] = {}
    for line, row in enumerate(rows[1:] if has_header else rows, start=2 if has_header else 1):
        for c in columns:
            if c < len(row) and row[c].strip():
                names.setdefault(row[c].strip(), line)
    files = _find_images(list(names), roots)
    for name, line in names.items():
        if name not in files:
            where = "found in no folder given, or in several" if roots else "no such file"
            raise ValueError(f"{comparison_source} line {line}: image '{name}' has no quality: {where}")
    with ThreadPoolExecutor(max_workers=threads) as pool:
        rows_scored = list(pool.map(score_file, [files[n] for n in names]))
    qualities: Dict[str, int] = {}
    for (name, line), row in zip(names.items(), rows_scored):
        if row["error"]:
            raise ValueError(f"{comparison_source} line {line}: image '{name}' has no quality: "
                             f"{row['file']}: {row['error']}")
        qualities[name] = row["quality"]
    return qualities


def _is_number(text: str) -> bool:
    try:
        float(text)
    except ValueError:
        return False
    return True


def _whole_number(value: Any, name: str, low: int, high: int) -> int:
    """An int argument within low..high (the tool's limits), or a short error."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name} {value} is outside {low}..{high}")
    return int(value)


def evaluate(
    comparisons: Union[PathLike, Rows],
    qualities: Union[PathLike, Mapping[str, Any], None] = None,
    *,
    images: Union[PathLike, Sequence[PathLike], None] = None,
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
    "quality"), or image -> {column: quality}; None scores the images the
    comparisons name as `vamor quality` scores them (the column
    "vamor_quality"), found below `images` (a folder or several: a name is
    a path below one, with or without its extension, or a file name found
    once below them) or, without folders, at the names themselves.

    At each false match rate (fmr: one or several) the threshold is the
    lowest score at which at most that share of the impostor comparisons
    scores as high or higher. The genuine comparisons are rejected from the
    worst pair quality (the worse image) up, ties as in random order, and
    the FNMR among those kept is given up to max_reject. A column's area is
    the mean FNMR over the steps divided by the FNMR with nothing rejected:
    1.0 for random rejection, lower when the quality finds the failures.

    lower_better: columns where low values are good (NFIQ 1); it and
    quality_columns may name a single column as a str. distances:
    lower scores mean more similar. Without a genuine column the subjects
    come from identity_column (a column of the quality table) or
    name_pattern (e.g. "*_FINGER_IMPRESSION"). group (a column of either
    table) or group_by_folder evaluates each group besides all pooled.
    Intervals come from `resamples` resamples of the subjects at
    `confidence` (resamples 0..1000000); the seed (0..2**64-1) is fixed
    unless given, so results repeat. threads: 1..1024 workers, None or 0
    one per core.

    Returns the object `vamor evaluate --json` prints: fmr, threshold, fnmr,
    genuine, impostor, ideal, qualities (per column erc as [fraction
    rejected, FNMR] pairs, area, area_interval, suggested), operating_points
    (one per rate) and groups. Raises ValueError naming the table and line
    of bad input (line 1 is the header of a table made from rows), OSError
    when a file cannot be read. Releases the GIL while it evaluates.
    """
    import json

    if isinstance(fmr, (str, bytes)):
        raise TypeError(f"fmr must be a number or a sequence of numbers, not {type(fmr).__name__}")
    fmrs = [float(fmr)] if isinstance(fmr, (int, float)) else [float(f) for f in fmr]
    # One column may be named alone, as a str.
    if isinstance(lower_better, str):
        lower_better = [lower_better]
    if isinstance(quality_columns, str):
        quality_columns = [quality_columns]
    for name, value in (("identity_column", identity_column), ("name_pattern", name_pattern),
                        ("group", group)):
        if value is not None and not isinstance(value, str):
            raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    resamples = _whole_number(resamples, "resamples", 0, 1000000)
    seed = None if seed is None else _whole_number(seed, "seed", 0, 2**64 - 1)
    threads = None if threads is None else _whole_number(threads, "threads", 0, 1024)
    comparison_text, comparison_source = _comparison_text(comparisons)
    workers = int(threads or os.cpu_count() or 1)
    if qualities is None:
        roots = [] if images is None else [images] if _is_path(images) else list(images)
        qualities = {
            name: {"vamor_quality": q}
            for name, q in _scored_qualities(
                comparison_text, comparison_source, roots, workers).items()
        }
    quality_text, quality_source = _quality_text(qualities)
    def raw(text: str) -> bytes:
        # Names that are not valid UTF-8 were read as surrogate escapes.
        return text.encode("utf-8", "surrogateescape")

    text = _vamor.evaluate_tables(
        raw(comparison_text),
        raw(comparison_source),
        raw(quality_text),
        raw(quality_source),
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
        workers,
    )
    return json.loads(text.decode("utf-8", "surrogateescape"))
