"""Fingerprint image quality and minutiae extraction.

    >>> import vamor
    >>> image, dpi = vamor.read_image("finger.png")  # 2-D uint8 array, dpi or None
    >>> vamor.quality(image, dpi or 500)             # 0..120
    >>> features = vamor.extract(image, dpi or 500)
    >>> features.minutiae["x"], features.template

quality() and extract() release the GIL while they work, so a thread pool
scores images on all cores. vamor.dask scores lists of files on a Dask
cluster.
"""
from ._vamor import MAX_DPI, MIN_DPI, Extraction, check_settings, extract, quality, read_pgm

__all__ = ["Extraction", "MAX_DPI", "MIN_DPI", "check_settings", "extract", "quality", "read_pgm"]

try:
    from ._vamor import Template, decode
except ImportError:  # built without the template decoder
    pass
else:
    __all__ += ["Template", "decode"]

try:
    from ._vamor import read_image
except ImportError:  # built without the tool's image readers
    pass
else:
    __all__ += ["read_image"]

__version__ = "1.0.0"
