# The compiled extension (python/native_module.cpp): the effect on numpy frames.
# The documented interface is the package's (tavrin/__init__.py); these are the
# calls it makes.
from typing import Any, Optional, SupportsIndex, Tuple, TypeVar, Union

import numpy as np
import numpy.typing as npt

# A frame of one of the dtypes the module takes; a call returns the dtype given.
_Frame = TypeVar("_Frame", npt.NDArray[np.uint8], npt.NDArray[np.uint16], npt.NDArray[np.float32])
_AnyFrame = Union[npt.NDArray[np.uint8], npt.NDArray[np.uint16], npt.NDArray[np.float32]]

def blur(
    current: _Frame,
    previous: Optional[_Frame],
    *,
    amount: float = 1.0,
    quality: str = "high",
    motion: Union[_Frame, npt.NDArray[np.float32], None] = None,
    motion_previous: Optional[_Frame] = None,
    next: Optional[_Frame] = None,
    motion_next: Optional[_Frame] = None,
    look: str = "classic",
    linear: bool = False,
    transfer: Optional[str] = None,
) -> _Frame: ...
def flow(
    current: _Frame,
    previous: Optional[_Frame],
    *,
    quality: str = "high",
    next: Optional[_Frame] = None,
    look: str = "classic",
    transfer: Optional[str] = None,
) -> npt.NDArray[np.float32]: ...

class Sequence:
    """Frames of one sequence, pushed in order and rendered on request."""

    def __init__(
        self,
        amount: float,
        quality: str,
        look: str = "classic",
        *,
        linear: bool = False,
        transfer: Optional[str] = None,
        given_motion: bool = False,
    ) -> None: ...
    def push(self, frame: _AnyFrame) -> None: ...
    def render_along(self, frame: _Frame, motion: npt.NDArray[np.float32]) -> _Frame: ...
    def end(self) -> None: ...
    def ready(self) -> bool: ...
    # A frame of the dtype of the sequence's frames.
    def render(self) -> npt.NDArray[Any]: ...

AMOUNT_MIN: float
AMOUNT_MAX: float
AMOUNT_DEFAULT: float
FIRST_CURRENT_HOST_VERSION: int
LOOKS: Tuple[str, ...]

def set_threads(count: SupportsIndex) -> None: ...
def threads() -> int: ...
