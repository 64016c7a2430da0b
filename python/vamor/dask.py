"""Scoring of fingerprint image files on a Dask ``distributed`` cluster.

    >>> from distributed import Client, LocalCluster
    >>> import vamor.dask
    >>> with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, \\
    ...         Client(cluster) as client:
    ...     rows = vamor.dask.score_files(["a.pgm", ("b.pgm", 1000)], client=client)

Tasks carry file names only: each worker reads its own files, scores them and
sends back one row (a dict of plain values) per file, in the order of the
input. A file that cannot be read or scored gives a row whose ``error`` names
the cause; the other files are still scored. ``score_files_local`` computes
the same rows in this process. The rows' keys are the tool's CSV column names
and JSON line keys (``foregroundPercent``, ``dpiSource``, ...; see
ROW_FIELDS), with the same values; ``write_csv`` writes them as the bytes of
the tool's ``quality --csv``, to a file that is complete or not there.
"""
from __future__ import annotations

import math
import numbers
import os
import stat
import tempfile
from typing import Callable, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from . import _vamor

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
FileEntry = Union[PathArg, Tuple[PathArg, float]]
Params = Union[Mapping[int, int], Iterable[Tuple[int, int]]]
Reader = Callable[[str], Union[np.ndarray, Tuple[np.ndarray, Optional[int]]]]
Row = Dict[str, object]

# Keys of every row: the tool's CSV columns and JSON line keys, in the CSV's
# order, then the extraction's result code and template, then the error.
ROW_FIELDS = (
    "file",
    "quality",
    "foregroundPercent",
    "disorderScore",
    "minutiae",
    "singularPoints",
    "passed",
    "dpi",
    "dpiSource",
    "format",
    "width",
    "height",
    "feedback",
    "result",
    "template",
    "error",
)


# The tool's JSON key for a key of Extraction.feedback that differs.
_JSON_KEYS = {"suggested_dpi": "suggestedDpi"}


def _split(entry: FileEntry) -> Tuple[Union[str, bytes], Optional[int]]:
    if isinstance(entry, tuple):
        path, own_dpi = entry
        return os.fspath(path), own_dpi
    return os.fspath(entry), None


def _as_dpi(value) -> Optional[int]:
    # As quality() takes it: an integer as it is, a real number rounded.
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"dpi must be a number, not {type(value).__name__}")
    if isinstance(value, numbers.Integral):
        return int(value)
    if not math.isfinite(value):
        raise ValueError(f"dpi {value} is not finite")
    return round(value)


def _read(path: Union[str, bytes], override: Optional[int], source: str, reader: Optional[Reader]):
    """(image, dpi, dpi source, format or None), the resolution chosen as the
    tool chooses it: the override when there is one, else the file's when
    it is plausible for a scanner, else 500."""
    if reader is None and hasattr(_vamor, "_read_image_for_row"):
        # As the tool's batch: what the extraction cannot take at that
        # resolution is refused from the header, before the decode.
        return _vamor._read_image_for_row(path, override or 0, source)
    if reader is None:
        image, file_dpi, kind = _vamor.read_pgm(path), None, "pgm"
    else:
        read = reader(path)
        if override is None and hasattr(read, "dpi_source"):
            # vamor.read_image's pair: its dpi is already the rule's choice.
            return read.image, read.dpi, read.dpi_source, read.format
        image, file_dpi = read if isinstance(read, tuple) else (read, None)
        kind = None
    if override is not None:
        return image, override, source, kind
    stated = min(_as_dpi(file_dpi) or 0, 2**31 - 1)
    return (image, *_vamor._choose_file_resolution(stated, False), kind)


_CAPTURE_KINDS = ("live", "card", "latent", "contactless")


def _check_capture(capture: str) -> None:
    if capture not in _CAPTURE_KINDS:
        raise ValueError(f"capture {capture!r} is not one of {', '.join(_CAPTURE_KINDS)}")


def _settings(profile: Optional[int], params: Optional[Params]) -> Optional[List[Tuple[int, int]]]:
    """The settings checked, as a plain list that travels to the workers.

    The pairs are taken out once, before the check: a generator read by the
    check would reach the workers empty.
    """
    if params is not None:
        params = list(params.items()) if hasattr(params, "items") else list(params)
    _vamor.check_settings(profile, params)
    if params is None:
        return None
    return [(int(code), int(value)) for code, value in params]


def score_file(
    entry: FileEntry,
    dpi: Optional[float] = None,
    profile: Optional[int] = None,
    params: Optional[Params] = None,
    reader: Optional[Reader] = None,
    *,
    capture: str = "live",
) -> Row:
    """Reads and scores one file; returns its row (see ROW_FIELDS).

    entry is a path (str, bytes or os.PathLike), or a (path, dpi) pair; the
    row's ``file`` is the path as str (os.fsdecode: bytes that are not valid
    in the file system's encoding become surrogate escapes, and
    os.fsencode(row["file"]) gives the name back). The resolution is the
    pair's dpi (``dpiSource`` "list"), else ``dpi`` ("option"), else the
    one the file states when it is plausible for a fingerprint scanner
    ("file": at least 250 dpi and not a placeholder such as 72 or 96), else
    500 ("ignored-file" when the file stated another, "default"), as the
    tool chooses it; real numbers are rounded. reader turns a path into a
    2-D uint8 array or an (array, dpi or None) pair (its dpi is taken as a
    file's; ``format`` is then None); the default is vamor.read_image (every
    format of vamor.image_formats()) where the module has it, vamor.read_pgm otherwise.
    capture chooses the words of the feedback as the tool's --capture does
    ("live", "card", "latent" or "contactless").
    """
    row: Row = dict.fromkeys(ROW_FIELDS)
    try:
        path, own_dpi = _split(entry)
        name = os.fsdecode(path)
    except (TypeError, ValueError) as error:
        row["file"] = repr(entry)
        row["error"] = str(error)
        return row
    row["file"] = name
    try:
        # The pair's dpi (source "list"), else dpi= ("option"), else the file's.
        override, source = (own_dpi, "list") if own_dpi is not None else (dpi, "option")
        override = _as_dpi(override)
        if override is not None and not _vamor.MIN_DPI <= override <= _vamor.MAX_DPI:
            row["dpi"], row["dpiSource"] = override, source
            raise ValueError(f"dpi {override} is outside {_vamor.MIN_DPI}..{_vamor.MAX_DPI}")
        image, row["dpi"], row["dpiSource"], row["format"] = _read(path, override, source, reader)
        if isinstance(image, np.ndarray) and image.ndim == 2:
            row["height"], row["width"] = image.shape
        e = _vamor.extract(image, row["dpi"], profile, params, False, capture)
    except OSError as error:
        # The row names the file already: the cause alone.
        row["error"] = error.strerror or str(error)
        return row
    except (ValueError, TypeError, OverflowError) as error:
        # The readers' messages start with the file name.
        message = str(error)
        row["error"] = message[len(name) + 2 :] if message.startswith(name + ": ") else message
        return row
    row.update(
        quality=e.quality,
        foregroundPercent=e.foreground_percent,
        disorderScore=e.disorder_score,
        minutiae=len(e.minutiae),
        singularPoints=len(e.singular_points),
        passed=e.result != -103,
        result=e.result,
        template=e.template.hex(),
        # As the tool's JSON lines write it.
        feedback=[{_JSON_KEYS.get(k, k): v for k, v in item.items()} for item in e.feedback],
    )
    return row


def _score_batch(
    entries: Sequence[FileEntry],
    dpi: Optional[float],
    profile: Optional[int],
    params: Optional[List[Tuple[int, int]]],
    reader: Optional[Reader],
    capture: str = "live",
) -> List[Row]:
    return [score_file(s, dpi, profile, params, reader, capture=capture) for s in entries]


def score_files_local(
    files: Iterable[FileEntry],
    dpi: Optional[float] = None,
    profile: Optional[int] = None,
    params: Optional[Params] = None,
    reader: Optional[Reader] = None,
    *,
    capture: str = "live",
) -> List[Row]:
    """The rows of score_files, computed one file after another in this process."""
    settings = _settings(profile, params)
    _check_capture(capture)
    return _score_batch(list(files), dpi, profile, settings, reader, capture)


def score_files(
    files: Iterable[FileEntry],
    client=None,
    dpi: Optional[float] = None,
    profile: Optional[int] = None,
    params: Optional[Params] = None,
    reader: Optional[Reader] = None,
    batch_size: int = 1,
    *,
    capture: str = "live",
) -> List[Row]:
    """Scores image files on a distributed cluster; one row per file, in input order.

    client: a ``distributed.Client`` (default: the current client). The files
    are sent in tasks of ``batch_size`` names; each worker reads the files of
    its tasks itself, so the paths must be readable where the workers run.
    dpi, profile, params, reader and capture as for score_file; a rejected
    profile, parameter or capture kind raises ValueError here before any
    task is sent. reader must be
    picklable (a module-level function).
    """
    if batch_size < 1:
        raise ValueError("batch_size must be at least 1")
    settings = _settings(profile, params)
    _check_capture(capture)
    if client is None:
        from distributed import get_client

        client = get_client()
    entries = list(files)
    batches = [entries[i : i + batch_size] for i in range(0, len(entries), batch_size)]
    futures = client.map(
        _score_batch,
        batches,
        dpi=dpi,
        profile=profile,
        params=settings,
        reader=reader,
        capture=capture,
        pure=False,
    )
    rows: List[Row] = []
    for batch in client.gather(futures):
        rows.extend(batch)
    return rows


# The columns of the tool's ``quality --csv``, in its order.
CSV_COLUMNS = ROW_FIELDS[:ROW_FIELDS.index("result")] + ("error",)


def _csv_field(value) -> bytes:
    # As the tool writes a field: nothing for a missing value, true/false,
    # the feedback as its codes joined by ';', names as the file system's
    # bytes; quoted when it holds a comma, a quote or a line break.
    if value is None:
        return b""
    if isinstance(value, bool):
        return b"true" if value else b"false"
    if isinstance(value, list):
        value = ";".join(item["code"] for item in value)
    text = os.fsencode(value) if isinstance(value, str) else str(value).encode()
    if any(c in text for c in b',"\r\n'):
        return b'"' + text.replace(b'"', b'""') + b'"'
    return text


def csv_bytes(rows: Iterable[Row]) -> bytes:
    """The rows as the tool's ``quality --csv`` writes them, header included."""
    lines = [",".join(CSV_COLUMNS).encode() + b"\n"]
    for row in rows:
        ok = row.get("error") is None
        fields = [
            _csv_field(row.get(c)) if ok or c not in _SCORE_COLUMNS else b"" for c in CSV_COLUMNS
        ]
        lines.append(b",".join(fields) + b"\n")
    return b"".join(lines)


# Columns a failed row leaves empty in the tool's CSV.
_SCORE_COLUMNS = ("quality", "foregroundPercent", "disorderScore", "minutiae", "singularPoints",
                  "passed")


def write_csv(rows: Iterable[Row], path: PathArg) -> None:
    """Writes the rows to ``path`` as the tool's ``quality --csv``, whole or not at all.

    The bytes go to a temporary file beside ``path``, which replaces it only
    once every row is written and on disk; on any failure or interrupt
    (KeyboardInterrupt included) the temporary is removed and what was at
    ``path`` stays. A link at ``path`` names the file replaced. Raises
    IsADirectoryError for a folder, and ValueError when ``path`` is one of
    the rows' image files.
    """
    target = os.path.realpath(os.fspath(path))
    rows = list(rows)
    data = csv_bytes(rows)
    try:
        existing = os.stat(target)
    except FileNotFoundError:
        existing = None
    if existing is not None:
        if stat.S_ISDIR(existing.st_mode):
            raise IsADirectoryError(f"{os.fsdecode(path)}: is a directory")
        for row in rows:
            try:
                image = os.stat(row["file"])
            except (OSError, TypeError, ValueError):
                continue
            if (image.st_dev, image.st_ino) == (existing.st_dev, existing.st_ino):
                raise ValueError(f"{os.fsdecode(path)}: is the image {row['file']}; refusing to "
                                 "write over it")
    folder, name = os.path.split(target)
    fd, temp = tempfile.mkstemp(dir=folder, prefix=name + ".partial-")
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
            # The permissions of the file replaced, or those of a new file.
            if existing is not None:
                os.chmod(temp, stat.S_IMODE(existing.st_mode))
            else:
                mask = os.umask(0)
                os.umask(mask)
                os.chmod(temp, 0o666 & ~mask)
        os.replace(temp, target)
    except BaseException:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass
        raise
