# The compiled extension (python/native_module.cpp): the effect on numpy frames.
# The documented interface is the package's (tavrin/__init__.py); these are the
# calls it makes.
from typing import Optional, SupportsIndex, Tuple

import numpy as np
import numpy.typing as npt

def blur(
    current: npt.NDArray[np.uint8],
    previous: Optional[npt.NDArray[np.uint8]],
    *,
    amount: float = 1.0,
    quality: str = "high",
    motion: Optional[npt.NDArray[np.uint8]] = None,
    motion_previous: Optional[npt.NDArray[np.uint8]] = None,
    next: Optional[npt.NDArray[np.uint8]] = None,
    motion_next: Optional[npt.NDArray[np.uint8]] = None,
    look: str = "classic",
) -> npt.NDArray[np.uint8]: ...
def flow(
    current: npt.NDArray[np.uint8],
    previous: Optional[npt.NDArray[np.uint8]],
    *,
    quality: str = "high",
    next: Optional[npt.NDArray[np.uint8]] = None,
    look: str = "classic",
) -> npt.NDArray[np.float32]: ...

class Sequence:
    """Frames of one sequence, pushed in order and rendered on request."""

    def __init__(self, amount: float, quality: str, look: str = "classic") -> None: ...
    def push(self, frame: npt.NDArray[np.uint8]) -> None: ...
    def end(self) -> None: ...
    def ready(self) -> bool: ...
    def render(self) -> npt.NDArray[np.uint8]: ...

AMOUNT_MIN: float
AMOUNT_MAX: float
AMOUNT_DEFAULT: float
FIRST_CURRENT_HOST_VERSION: int
LOOKS: Tuple[str, ...]

def set_threads(count: SupportsIndex) -> None: ...
def threads() -> int: ...
