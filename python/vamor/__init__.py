"""Fingerprint image quality and minutiae extraction.

    >>> import vamor
    >>> image, dpi = vamor.read_image("finger.png")  # 2-D uint8 array, dpi by the tool's rule
    >>> vamor.quality(image, dpi)                    # 0..120; None means 500 dpi
    >>> features = vamor.extract(image, dpi)
    >>> features.minutiae["x"], features.template

quality() and extract() release the GIL while they work, so a thread pool
scores images on all cores. vamor.dask scores lists of files on a Dask
cluster.
"""
from __future__ import annotations

from typing import Iterable, Mapping, Optional, Tuple, Union

import numpy as np

from . import _vamor
from ._vamor import MAX_DPI, MIN_DPI, Extraction, check_settings, compare, read_pgm

__all__ = ["Extraction", "MAX_DPI", "MIN_DPI", "check_settings", "compare", "extract", "quality", "read_pgm"]

Params = Union[Mapping[int, int], Iterable[Tuple[int, int]]]

# quality() and extract() are plain Python functions in front of the compiled
# ones, so that a misspelt keyword raises Python's own short TypeError rather
# than a message that prints the image.


def _image_and_dpi(image, dpi):
    """read_image()'s pair given whole stands for its image at its dpi."""
    if isinstance(image, tuple) and hasattr(image, "dpi_source"):
        if dpi is not None:
            raise TypeError("read_image()'s pair holds its dpi already: give the pair alone, "
                            "or its .image with a dpi")
        return image[0], image[1]
    return image, dpi


def quality(image: np.ndarray, dpi: Optional[float] = None) -> int:
    """Quality score 0..120 of a grey fingerprint image.

    image: numpy array of uint8, (height, width) grey, or (height, width,
    channels) with 1 to 4 channels (grey, grey and alpha, RGB, RGBA, as
    Pillow and imageio give them), dark ridges on a light background.
    Colour becomes grey as the tool's readers make it (Rec. 601 luma,
    rounded; alpha laid over white); other layouts are copied. What
    read_image() returns may be given whole: its image at its dpi. dpi: its
    resolution, 50..5000; None means 500, as the tool's default; a real
    number such as 569.01 is rounded to the nearest integer. The image is resampled to 500 dpi.
    Raises TypeError or ValueError for an image or resolution that cannot be
    scored (checked from the shape, before any pixel is copied), MemoryError
    when memory runs out. Releases the GIL while it works.
    """
    return _vamor.quality(*_image_and_dpi(image, dpi))


def extract(
    image: np.ndarray,
    dpi: Optional[float] = None,
    profile: Optional[int] = None,
    params: Optional[Params] = None,
    *,
    intermediates: Optional[bool] = False,
    capture: str = "live",
) -> Extraction:
    """Extracts the minutiae, singular points, orientation grid and template.

    image and dpi as for quality(). profile: capture profile code (0, 100,
    200, 300, 400, 500, 600, 700, 800, 810, 900, 1000, 1100, 1200) applied
    first. params: parameter codes set after the profile, a mapping
    {code: value} or a sequence of (code, value) pairs, applied in order. A
    new context writes the direction grid into the template (set code 110 to
    1 to leave it out). intermediates: also return every raster the
    extraction made (Extraction.intermediates, NumPy arrays at 500 dpi);
    True, False (or a NumPy bool) or None for False, TypeError otherwise.
    The result's feedback lists what an operator can change about the
    capture, in the words of `capture`: "live" (a finger on a sensor),
    "card" (a scanned ink card), "latent" (a lifted or photographed mark) or
    "contactless" (a finger photographed by a camera); the score and the
    template do not depend on it. Raises ValueError for a rejected profile,
    parameter or capture kind.
    Releases the GIL while it works.
    """
    if not isinstance(capture, str):
        raise TypeError(f"capture must be a str, not {type(capture).__name__}")
    # Any other value would be taken by its truth: "no" would ask for them.
    if intermediates is not None and not isinstance(intermediates, (bool, np.bool_)):
        raise TypeError(f"intermediates must be a bool, not {type(intermediates).__name__}")
    image, dpi = _image_and_dpi(image, dpi)
    return _vamor.extract(image, dpi, profile, params, bool(intermediates), capture)


def minutia_record(extraction: Extraction, format: str = "iso") -> bytes:
    """The minutiae of an extraction as a standard finger minutia record.

    format: "iso" (ISO/IEC 19794-2:2005), "ansi" (ANSI INCITS 378-2004) or
    "xyt" (text, one "x y theta quality" line per minutia, y counted from the
    bottom row). Coordinates are pixels of the image given to extract(), at
    its resolution; angles count counter-clockwise in the record's units;
    at most 255 minutiae in a binary record. The same bytes as
    `vamor extract --format`. Raises ValueError for an unknown format,
    TypeError for anything but an Extraction (a decoded Template keeps no
    image size or resolution to state).
    """
    if not isinstance(extraction, Extraction):
        raise TypeError(f"minutia_record takes an Extraction, not {type(extraction).__name__}")
    _check_format(format, "'iso', 'ansi' or 'xyt'")
    return _vamor.minutia_record(
        extraction.minutiae, extraction.width, extraction.height, extraction.dpi,
        extraction.quality, format,
    )


def read_minutia_record(data: bytes, format: Optional[str] = None) -> dict:
    """Header fields and minutiae (type, x, y, angle, quality, as stored) of
    an ISO or ANSI finger minutia record; format None tells them apart from
    the header. Raises ValueError, naming the byte, for a malformed record.
    """
    if isinstance(data, (str, int)):
        raise TypeError(f"data must be bytes-like, not {type(data).__name__}")
    if format is not None:
        _check_format(format, "'iso' or 'ansi'")
    return _vamor.read_minutia_record(bytes(data), format)


def _check_format(format, names):
    if not isinstance(format, str):
        raise TypeError(f"format must be a str ({names}), not {type(format).__name__}")


__all__ += ["minutia_record", "read_minutia_record"]

from .evaluation import evaluate  # noqa: E402

__all__ += ["evaluate"]

try:
    from ._vamor import Template, decode
except ImportError:  # built without the template decoder
    pass
else:
    __all__ += ["Template", "decode"]

try:
    from ._vamor import _read_image, image_formats
except ImportError:  # built without the tool's image readers
    pass
else:

    class ImageFile(tuple):
        """What read_image() returns: the pair (image, dpi), so that
        ``image, dpi = vamor.read_image(path)`` unpacks it, with where the
        dpi came from: .image, .dpi, .dpi_source ("option", "file",
        "ignored-file" or "default"), .file_dpi (what the file states, None
        when nothing) and .format (the file's format, "png", "tiff", ...).
        """

        def __new__(cls, image, dpi, dpi_source, file_dpi, format):
            pair = super().__new__(cls, (image, dpi))
            pair.dpi_source = dpi_source
            pair.file_dpi = file_dpi
            pair.format = format
            return pair

        def __getnewargs__(self):
            return (self[0], self[1], self.dpi_source, self.file_dpi, self.format)

        @property
        def image(self) -> np.ndarray:
            return self[0]

        @property
        def dpi(self) -> int:
            return self[1]

        def __repr__(self):
            height, width = self[0].shape
            return (f"ImageFile(image=<{width}x{height} uint8>, dpi={self[1]}, "
                    f"dpi_source={self.dpi_source!r}, file_dpi={self.file_dpi!r}, "
                    f"format={self.format!r})")

    def _dpi_argument(value, name, optional=True):
        if value is None and optional:
            return 0
        if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
            raise TypeError(f"{name} must be a number, not {type(value).__name__}")
        if not np.isfinite(value):
            raise ValueError(f"{name} {value} is not finite")
        dpi = int(round(value))
        if not MIN_DPI <= dpi <= MAX_DPI:
            raise ValueError(f"{name} {value} is outside {MIN_DPI}..{MAX_DPI}")
        return dpi

    def read_image(
        path,
        *,
        dpi: Optional[float] = None,
        default_dpi: float = 500,
        file_dpi: str = "plausible",
    ) -> ImageFile:
        if file_dpi not in ("plausible", "trust"):
            raise ValueError(f"file_dpi must be 'plausible' or 'trust', not {file_dpi!r}")
        return ImageFile(*_read_image(path, _dpi_argument(dpi, "dpi"),
                                      _dpi_argument(default_dpi, "default_dpi", optional=False),
                                      file_dpi == "trust"))

    # The compiled reader's documentation, its lists from the readers' table.
    read_image.__doc__ = _read_image.__doc__.split("\n\n", 1)[1]
    __all__ += ["ImageFile", "image_formats", "read_image"]

__version__ = "1.0.0"
