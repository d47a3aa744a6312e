"""Tavrin Motion Blur for numpy frames.

Frames are numpy arrays of H x W x 4 (RGBA, straight alpha) or H x W x 3 (RGB,
taken as opaque), C-contiguous or not, of ``uint8`` or, with the ``refined``
look, ``uint16`` or ``float32`` (kept at their depth; float values above 1 are
kept). Every function returns frames in the layout and dtype it was given and,
for ``uint8`` frames, the same bytes as ``tavrin-blur`` renders for the same
frames.

The work runs with the interpreter lock released, so several threads can render
at once; the effect's own lock keeps them apart where it must. Each frame's work
runs on every hardware thread (or the ``TAVRIN_THREADS`` environment variable's
count, read at the first frame); ``set_threads`` chooses another count and
``threads`` tells the one in use. The bytes are the same at every count.

``tavrin.farm`` (rendering on a Dask cluster) imports without the compiled
extension; the functions here need it.
"""

from __future__ import annotations

from typing import (TYPE_CHECKING, Iterable, Iterator, Literal, Optional, SupportsIndex, Tuple,
                    TypeVar, Union)

try:
    from ._version import __version__
except ImportError:  # run from the source folder, not built: no version written
    __version__ = "0+unknown"

try:
    from . import _native
except ImportError as _error:  # not built: only the pure-Python parts are usable
    _native = None  # type: ignore[assignment]
    _native_import_error = _error

if TYPE_CHECKING:
    import numpy as np
    import numpy.typing as npt

    # H x W x 4 (RGBA, straight alpha) or H x W x 3 (RGB) of uint8, uint16 or
    # float32; a call returns frames of the dtype it was given.
    Frame = TypeVar("Frame", npt.NDArray[np.uint8], npt.NDArray[np.uint16],
                    npt.NDArray[np.float32])
    # (H / f) x (W / f) x 2 float32: (u, v) per pixel of the reduced frame; as
    # motion, also H x W x 2 in frame pixels.
    FlowField = npt.NDArray[np.float32]

# "high": flow at half the frame size, bilinear samples; "low": a quarter, nearest.
Quality = Literal["high", "low"]
# One of LOOKS, the effect's own list (docs/look.md): "classic", the host module's
# look, is the default.
Look = str
# What the frames' values encode: None is "srgb" for uint8 and uint16 frames and
# "linear" for float32 ones.
Transfer = Optional[Literal["srgb", "bt709", "linear"]]

__all__ = ["blur", "flow", "render", "set_threads", "threads", "AMOUNT_MIN", "AMOUNT_MAX",
           "AMOUNT_DEFAULT", "FIRST_CURRENT_HOST_VERSION", "LOOKS", "__version__"]

if _native is not None:
    # The effect's own rules: the range and default of "Amount of Blur", and the
    # first host interface version that is not an older host's.
    AMOUNT_MIN: float = _native.AMOUNT_MIN
    AMOUNT_MAX: float = _native.AMOUNT_MAX
    AMOUNT_DEFAULT: float = _native.AMOUNT_DEFAULT
    FIRST_CURRENT_HOST_VERSION: int = _native.FIRST_CURRENT_HOST_VERSION
    # The names of the looks a frame can be blurred with, the default first.
    LOOKS: Tuple[str, ...] = _native.LOOKS


def _amount(amount: Optional[float]) -> float:
    return _native.AMOUNT_DEFAULT if amount is None else amount


def _require_native() -> None:
    if _native is None:
        raise ImportError(
            "tavrin's compiled extension tavrin._native is not available"
        ) from _native_import_error


def blur(current: Frame, previous: Optional[Frame], *, amount: Optional[float] = None,
         quality: Quality = "high", motion: Union[Frame, FlowField, None] = None,
         motion_previous: Optional[Frame] = None, next: Optional[Frame] = None,
         motion_next: Optional[Frame] = None, look: Look = "classic", linear: bool = False,
         transfer: Transfer = None) -> Frame:
    """Blur one frame along its motion.

    ``current`` is blurred along the flow measured between ``current`` and
    ``previous`` (the frame before it; for the first frame of a clip, the one
    after it), scaled by ``amount`` ("Amount of Blur", ``AMOUNT_MIN`` to
    ``AMOUNT_MAX``: 0 to 10; None is ``AMOUNT_DEFAULT``, 1).

    With ``motion`` and ``motion_previous`` (two frames of another clip, given
    together) the motion is measured on them instead, as with a motion layer;
    ``previous`` may then be None. They may differ in size from ``current``: a
    smaller motion frame counts as transparent outside its bounds, a larger one
    contributes its top-left part.

    ``quality`` is "high" (flow at half the frame size, bilinear samples) or
    "low" (a quarter, nearest samples). Frames too small for a 2 x 2 flow field,
    and an amount of 0, come back unblurred.

    ``look`` is one of ``LOOKS``: ``classic`` (the host module's look) or
    ``refined``: the motion at
    ``current`` itself, from the flows to ``previous`` and to ``next`` (the frame
    after it), blurred with samples at the midpoints of equal parts of the path
    (docs/look.md). For the first frame of a clip give ``next`` with a
    ``previous`` of None, for the last ``previous`` alone: the motion is then the
    one flow there is. With ``motion``, ``motion_previous`` and ``motion_next``
    play these parts.

    With the ``refined`` look ``motion`` may instead be a motion field: float32
    H x W x 2 (a render's motion vectors, in frame pixels) or of the size and
    units ``flow`` returns, with ``flow``'s sign (each vector points to where the
    content was one frame before). ``current`` is blurred along it, nothing is
    measured, and ``previous`` and ``next`` play no part.

    Frames of ``uint16`` and ``float32`` (``refined`` look) are blurred in float
    and come back at their dtype; the motion is measured on an 8-bit grey of
    them. ``linear=True`` (``refined``) blends in linear light: the values are
    decoded with ``transfer`` ("srgb", "bt709" or "linear"; None: "srgb" for
    integer frames, "linear" for float32 ones), premultiplied by alpha, blurred
    and encoded back. ``transfer`` also tells how float frames are brought to
    the grey the motion is measured on.

    Returns a new array of the layout and dtype of ``current``.

    Raises TypeError for an argument that is not a numpy array of uint8, uint16
    or float32, or frames of more than one dtype; ValueError for a shape other
    than H x W x 3 or 4 (or a field's H x W x 2 of another size), frames whose
    sizes disagree, missing neighbours, an amount outside 0 to 10 (or NaN), an
    unknown quality, look or transfer, deep frames, ``linear`` or a field with
    the ``classic`` look; and MemoryError when memory runs out.
    """
    _require_native()
    return _native.blur(current, previous, amount=_amount(amount), quality=quality,
                        motion=motion, motion_previous=motion_previous, next=next,
                        motion_next=motion_next, look=look, linear=linear, transfer=transfer)


def flow(current: Frame, previous: Optional[Frame], *, quality: Quality = "high",
         next: Optional[Frame] = None, look: Look = "classic",
         transfer: Transfer = None) -> FlowField:
    """The flow field the effect measures for ``current`` against ``previous``.

    Returns a float32 array of (H // f) x (W // f) x 2, f = 2 at "high"
    quality and 4 at "low": per pixel of the reduced current frame (u, v) in
    reduced pixels, u to the right and v downwards, pointing to where its
    content lay in ``previous``: current(x, y) ~ previous(x + u, y + v). The
    same values as ``tavrin-blur --flow-out`` writes. All zero when the reduced
    frame is smaller than 2 x 2.

    With the ``refined`` look: the motion at ``current`` that the refined look
    blurs along, (b - f) / 2 of the flows b to ``previous`` and f to ``next``
    (either may be None: then b, or -f), as ``tavrin-blur --look refined
    --flow-out`` writes it; ``blur(..., motion=field)`` blurs along it.

    ``uint16`` and ``float32`` frames are measured on the 8-bit grey ``blur``
    measures them on (``transfer`` as there), in either look.

    Raises as ``blur`` does.
    """
    _require_native()
    return _native.flow(current, previous, quality=quality, next=next, look=look,
                        transfer=transfer)


def render(frames: Iterable[Frame], *, amount: Optional[float] = None,
           quality: Quality = "high", look: Look = "classic", linear: bool = False,
           transfer: Transfer = None,
           motion: Optional[Iterable[FlowField]] = None) -> Iterator[Frame]:
    """Render a sequence: yields each frame blurred, as soon as it is ready.

    ``frames`` is any iterable of frames of one size and dtype (RGB and RGBA
    may mix; each comes out in its own layout). Each frame is measured against
    the one before it, and the first frame against the second, as a host
    renders a clip; a sequence of one frame comes out unblurred. Every frame is
    copied when it is taken, so an iterable may reuse one buffer for all its
    frames.

    With the ``refined`` look each frame is measured against the frames before
    and after it (the first against the second alone, the last against the one
    before alone) and comes out once the frame after it has been taken.
    ``motion`` (``refined``) is an iterable of one motion field a frame (as
    ``blur`` takes one, e.g. a render's vector pass): each frame is blurred
    along its field at once, nothing measured; it must hold as many fields as
    there are frames. ``linear`` and ``transfer`` are ``blur``'s.

    ``amount``, ``quality``, ``look``, ``linear`` and ``transfer`` are checked
    at once (ValueError); a frame is checked when it is reached (as ``blur``
    checks it; ValueError also for a frame whose size differs from the first,
    TypeError for one of another dtype).
    """
    _require_native()
    sequence = _native.Sequence(_amount(amount), quality, look, linear=linear, transfer=transfer,
                                given_motion=motion is not None)
    if motion is not None:
        return _render_along(sequence, iter(frames), iter(motion))
    return _render_sequence(sequence, iter(frames))


def _render_sequence(sequence: _native.Sequence, frames: Iterator[Frame]) -> Iterator[Frame]:
    for frame in frames:
        sequence.push(frame)
        while sequence.ready():
            yield sequence.render()
    sequence.end()
    while sequence.ready():
        yield sequence.render()


def _render_along(sequence: _native.Sequence, frames: Iterator[Frame],
                  fields: Iterator[FlowField]) -> Iterator[Frame]:
    for index, frame in enumerate(frames):
        try:
            field = next(fields)
        except StopIteration:
            raise ValueError(f"motion ran out after {index} fields: one field a frame") from None
        yield sequence.render_along(frame, field)
    for _ in fields:
        raise ValueError("motion has more fields than frames: one field a frame")
    sequence.end()


def set_threads(count: SupportsIndex) -> None:
    """Run the effect's work on ``count`` threads from now on.

    ``count`` counts the calling thread: 1 runs everything on the thread that
    calls. The default is every hardware thread this process may run on, or the
    count in the ``TAVRIN_THREADS`` environment variable. A call waits for work
    under way on other threads; every count gives the same bytes.

    ``count`` is any integer ``operator.index`` takes (an int, a numpy
    integer), a bool excepted. Raises TypeError for anything else and
    ValueError for a count below 1 or above the most the effect runs on (256),
    however large.
    """
    _require_native()
    _native.set_threads(count)


def threads() -> int:
    """The number of threads the effect's work runs on, the calling one included."""
    _require_native()
    return _native.threads()
