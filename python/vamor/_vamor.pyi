from os import PathLike
from typing import Any, Dict, Iterable, List, Mapping, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

MIN_DPI: int
MAX_DPI: int

Params = Union[Mapping[int, int], Iterable[Tuple[int, int]]]

class Extraction:
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def dpi(self) -> int: ...
    @property
    def result(self) -> int: ...
    @property
    def quality(self) -> int: ...
    @property
    def disorder_score(self) -> int: ...
    @property
    def foreground_percent(self) -> int: ...
    @property
    def minutiae(self) -> npt.NDArray[np.void]:
        """Fields x, y, direction, type, spread (int32)."""
    @property
    def singular_points(self) -> npt.NDArray[np.void]:
        """Fields x, y, direction, type (int32)."""
    @property
    def grid(self) -> npt.NDArray[np.uint8]: ...
    @property
    def template(self) -> bytes: ...
    @property
    def feedback(self) -> List[Dict[str, Union[str, int]]]:
        """Keys code, message; region (disorder) or suggested_dpi (dpi)."""
    @property
    def intermediates(self) -> Optional[Dict[str, npt.NDArray[Any]]]:
        """input, conditioned, orientation, disorder, foreground (bool), binary, skeleton."""

class Template:
    @property
    def flags(self) -> int: ...
    @property
    def quality(self) -> int: ...
    @property
    def origin(self) -> Tuple[int, int]: ...
    @property
    def minutiae(self) -> npt.NDArray[np.void]:
        """Fields x, y, direction, type, spread (int32)."""
    @property
    def singular_points(self) -> npt.NDArray[np.void]:
        """Fields x, y, direction, type (int32)."""
    @property
    def grid(self) -> Optional[npt.NDArray[np.uint8]]: ...

def quality(image: npt.NDArray[np.uint8], dpi: Optional[float] = None) -> int: ...
def extract(
    image: npt.NDArray[np.uint8],
    dpi: Optional[float] = None,
    profile: Optional[int] = None,
    params: Optional[Params] = None,
    *,
    intermediates: bool = False,
    capture: str = "live",
) -> Extraction: ...
def decode(template: Union[bytes, bytearray, memoryview]) -> Template: ...
def compare(
    a: Union[Extraction, Template, npt.NDArray[np.void]], b: Union[Extraction, Template, npt.NDArray[np.void]]
) -> int: ...
def minutia_record(
    minutiae: npt.NDArray[np.void], width: int, height: int, dpi: int, quality: int, format: str
) -> bytes: ...
def read_minutia_record(data: bytes, format: Optional[str] = None) -> dict: ...
def read_pgm(path: Union[str, bytes, PathLike]) -> npt.NDArray[np.uint8]: ...
def image_formats() -> List[Dict[str, Any]]: ...
def check_settings(profile: Optional[int] = None, params: Optional[Params] = None) -> None: ...
def evaluate_tables(
    comparisons: bytes,
    comparisons_source: bytes,
    qualities: bytes,
    qualities_source: bytes,
    quality_columns: List[str],
    lower_better: List[str],
    distances: bool,
    identity_column: str,
    name_pattern: str,
    group: str,
    group_by_folder: bool,
    fmr: List[float],
    max_reject: float,
    resamples: int,
    confidence: float,
    seed: Optional[int],
    threads: int,
) -> bytes: ...
