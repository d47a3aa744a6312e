"""Every kind of bad input raises a Python exception with a clear message, and the
module goes on working afterwards."""

import math

import numpy as np
import pytest

import tavrin
from support import moving_frames

FRAME, OTHER = moving_frames(2, 24, 32, 4)
RGB = FRAME[..., :3].copy()
WIDE = (FRAME.astype(np.uint16) * 257, OTHER.astype(np.uint16) * 257)
FLOAT = (FRAME.astype(np.float32) / 255, OTHER.astype(np.float32) / 255)
FIELD = np.zeros((24, 32, 2), np.float32)  # motion at the frame's size
# A frame far wider than any the effect takes, without the memory behind it.
VAST = np.lib.stride_tricks.as_strided(np.zeros(4, np.uint8), shape=(2, 1 << 29, 4),
                                       strides=(0, 0, 1))


def blur(*args, **kwargs):
    return tavrin.blur(*args, **kwargs)


def flow(*args, **kwargs):
    return tavrin.flow(*args, **kwargs)


def render_all(frames, **kwargs):
    return list(tavrin.render(frames, **kwargs))


CASES = [
    # name, call, exception, words the message holds
    ("current float64", lambda: blur(FRAME.astype(np.float64), OTHER), TypeError,
     "current must have dtype uint8, uint16 or float32, not float64"),
    ("current int8", lambda: blur(FRAME.astype(np.int8), OTHER), TypeError,
     "dtype uint8, uint16 or float32, not int8"),
    ("current big-endian uint16", lambda: blur(FRAME.astype(">u2"), OTHER), TypeError,
     "not >u2"),
    ("current a list", lambda: blur(FRAME.tolist(), OTHER), TypeError,
     "current must be a numpy array of uint8, uint16 or float32, not list"),
    ("previous None", lambda: blur(FRAME, None), TypeError,
     "previous must be a numpy array of uint8, uint16 or float32, not NoneType"),
    ("current 2-D", lambda: blur(FRAME[..., 0], OTHER), ValueError,
     "current must be H x W x 4 (RGBA) or H x W x 3 (RGB), not shape (24, 32)"),
    ("current 2 channels", lambda: blur(FRAME[..., :2], OTHER), ValueError, "not shape (24, 32, 2)"),
    ("current 5 channels", lambda: blur(np.zeros((24, 32, 5), np.uint8), OTHER), ValueError,
     "(24, 32, 5)"),
    ("current 4-D", lambda: blur(FRAME[None], OTHER), ValueError, "(1, 24, 32, 4)"),
    ("no rows", lambda: blur(FRAME[:0], OTHER[:0]), ValueError, "current has no pixels"),
    ("no columns", lambda: blur(FRAME[:, :0], OTHER[:, :0]), ValueError, "no pixels"),
    ("vast frame", lambda: blur(VAST, VAST), ValueError, "current is too large"),
    ("sizes disagree", lambda: blur(FRAME, OTHER[:, :31]), ValueError,
     "current is 24 x 32 (height x width) but previous is 24 x 31"),
    ("motion without motion_previous", lambda: blur(FRAME, OTHER, motion=OTHER), ValueError,
     "motion and motion_previous are given together"),
    ("motion_previous without motion", lambda: blur(FRAME, OTHER, motion_previous=OTHER),
     ValueError, "given together"),
    ("motion frames disagree", lambda: blur(FRAME, None, motion=FRAME, motion_previous=RGB[1:]),
     ValueError, "motion is 24 x 32 (height x width) but motion_previous is 23 x 32"),
    ("motion float64", lambda: blur(FRAME, None, motion=FRAME / 2, motion_previous=FRAME),
     TypeError, "motion must have dtype uint8, uint16 or float32, not float64"),
    ("amount below 0", lambda: blur(FRAME, OTHER, amount=-0.001), ValueError,
     "amount must be from 0 to 10, not -0.001"),
    ("amount above 10", lambda: blur(FRAME, OTHER, amount=10.001), ValueError, "not 10.001"),
    ("amount NaN", lambda: blur(FRAME, OTHER, amount=math.nan), ValueError, "not nan"),
    ("amount infinite", lambda: blur(FRAME, OTHER, amount=math.inf), ValueError, "not inf"),
    ("amount a string", lambda: blur(FRAME, OTHER, amount="1"), TypeError, ""),
    ("amount positional", lambda: blur(FRAME, OTHER, 1.0), TypeError, ""),
    ("quality unknown", lambda: blur(FRAME, OTHER, quality="medium"), ValueError,
     'quality must be "high" or "low", not "medium"'),
    ("quality upper case", lambda: blur(FRAME, OTHER, quality="HIGH"), ValueError, "not \"HIGH\""),
    ("quality not a string", lambda: blur(FRAME, OTHER, quality=1), TypeError, ""),
    ("flow: current int16", lambda: flow(FRAME.astype(np.int16), OTHER), TypeError,
     "current must have dtype uint8, uint16 or float32, not int16"),
    ("flow: previous 2-D", lambda: flow(FRAME, OTHER[..., 0]), ValueError,
     "previous must be H x W x 4"),
    ("flow: sizes disagree", lambda: flow(FRAME, OTHER[1:]), ValueError,
     "current is 24 x 32 (height x width) but previous is 23 x 32"),
    ("flow: quality unknown", lambda: flow(FRAME, OTHER, quality="best"), ValueError,
     'not "best"'),
    ("render: amount above 10", lambda: tavrin.render([FRAME], amount=11), ValueError,
     "amount must be from 0 to 10"),
    ("render: amount NaN", lambda: tavrin.render([FRAME], amount=math.nan), ValueError, "nan"),
    ("render: quality unknown", lambda: tavrin.render([FRAME], quality="fast"), ValueError,
     "quality"),
    ("render: not iterable", lambda: tavrin.render(5), TypeError, "not iterable"),
    ("render: a frame float64", lambda: render_all([FRAME, OTHER.astype(np.float64)]), TypeError,
     "frame must have dtype uint8, uint16 or float32, not float64"),
    ("render: a frame 2-D", lambda: render_all([FRAME, OTHER, OTHER[..., 0]]), ValueError,
     "frame must be H x W x 4"),
    ("render: a frame of another size", lambda: render_all([FRAME, OTHER, OTHER[:, 1:]]),
     ValueError, "frame is 24 x 31 (height x width) but the sequence's frames are 24 x 32"),
    ("render: a None frame", lambda: render_all([FRAME, None]), TypeError, "NoneType"),
    ("look unknown", lambda: blur(FRAME, OTHER, look="sharp"), ValueError,
     'look must be "classic" or "refined", not "sharp"'),
    ("flow: look unknown", lambda: flow(FRAME, OTHER, look="Refined"), ValueError, 'not "Refined"'),
    ("render: look unknown", lambda: tavrin.render([FRAME], look="soft"), ValueError, "look"),
    ("refined without neighbours", lambda: blur(FRAME, None, look="refined"), ValueError,
     'look="refined" needs previous, next or both'),
    ("refined next of another size", lambda: blur(FRAME, OTHER, next=OTHER[1:], look="refined"),
     ValueError, "current is 24 x 32 (height x width) but next is 23 x 32"),
    ("refined motion without neighbours",
     lambda: blur(FRAME, None, motion=OTHER, look="refined"), ValueError,
     "motion needs motion_previous, motion_next or both"),
    ("next in the classic look", lambda: blur(FRAME, OTHER, next=OTHER), ValueError,
     'next and motion_next go with look="refined"'),
    ("flow: next in the classic look", lambda: flow(FRAME, OTHER, next=OTHER), ValueError,
     'next goes with look="refined"'),
    ("threads 0", lambda: tavrin.set_threads(0), ValueError,
     "threads must be from 1 to 256, not 0"),
    ("threads too many", lambda: tavrin.set_threads(257), ValueError, "not 257"),
    ("threads a float", lambda: tavrin.set_threads(2.0), TypeError,
     "threads must be an int, not float"),
    ("threads a bool", lambda: tavrin.set_threads(True), TypeError, "not bool"),
    ("threads negative", lambda: tavrin.set_threads(-1), ValueError, "not -1"),
    ("threads 2**63", lambda: tavrin.set_threads(2**63), ValueError,
     "threads must be from 1 to 256, not 9223372036854775808"),
    ("threads -2**70", lambda: tavrin.set_threads(-2**70), ValueError,
     "not -1180591620717411303424"),
    ("threads a numpy uint64 too many", lambda: tavrin.set_threads(np.uint64(2**64 - 1)),
     ValueError, "not 18446744073709551615"),
    ("threads a numpy float", lambda: tavrin.set_threads(np.float64(4)), TypeError,
     "threads must be an int, not float64"),
    ("threads a string", lambda: tavrin.set_threads("4"), TypeError, "not str"),
    # Frames at depth, linear light and motion given as a field.
    ("uint16 in the classic look", lambda: blur(*WIDE), ValueError,
     'current has dtype uint16, which needs look="refined": the classic look blurs 8-bit frames '
     'only'),
    ("float32 in the classic look", lambda: blur(*FLOAT, look="classic"), ValueError,
     'current has dtype float32, which needs look="refined"'),
    ("render: uint16 in the classic look", lambda: render_all(WIDE), ValueError,
     'frame has dtype uint16, which needs look="refined"'),
    ("uint16 beside uint8", lambda: blur(WIDE[0], OTHER, look="refined"), TypeError,
     "previous has dtype uint8 but current has uint16: frames blurred together share one dtype"),
    ("next float32 beside uint16", lambda: blur(WIDE[0], None, next=FLOAT[1], look="refined"),
     TypeError, "next has dtype float32 but current has uint16"),
    ("motion frames of another dtype",
     lambda: blur(FLOAT[0], None, motion=FRAME, motion_previous=OTHER, look="refined"),
     TypeError, "motion has dtype uint8 but current has float32"),
    ("flow: dtypes mixed", lambda: flow(FLOAT[0], OTHER), TypeError,
     "previous has dtype uint8 but current has float32"),
    ("render: dtypes mixed", lambda: render_all([FLOAT[0], WIDE[1]], look="refined"), TypeError,
     "frame has dtype uint16 but the sequence's first frame has float32"),
    ("linear in the classic look", lambda: blur(FRAME, OTHER, linear=True), ValueError,
     'linear=True needs look="refined": the classic look blends 8-bit values'),
    ("render: linear in the classic look", lambda: tavrin.render([FRAME], linear=True),
     ValueError, 'linear=True needs look="refined"'),
    ("transfer unknown", lambda: blur(FRAME, OTHER, look="refined", transfer="gamma22"),
     ValueError, 'transfer must be "srgb", "bt709" or "linear", not "gamma22"'),
    ("render: transfer unknown", lambda: tavrin.render([FRAME], transfer="sRGB"), ValueError,
     'not "sRGB"'),
    ("transfer not a string", lambda: blur(FRAME, OTHER, look="refined", transfer=1), TypeError, ""),
    ("field in the classic look", lambda: blur(FRAME, OTHER, motion=FIELD), ValueError,
     'motion as a field (H x W x 2) needs look="refined": the classic look blurs along the flow '
     'it measures'),
    ("render: fields in the classic look", lambda: tavrin.render([FRAME], motion=[FIELD]),
     ValueError, 'motion as a field (H x W x 2) needs look="refined"'),
    ("field of uint8", lambda: blur(FRAME, None, motion=FIELD.astype(np.uint8), look="refined"),
     TypeError, "motion as a field (H x W x 2) must have dtype float32, not uint8"),
    ("field of float64", lambda: blur(FRAME, None, motion=FIELD.astype(np.float64), look="refined"),
     TypeError, "must have dtype float32, not float64"),
    ("field of another size", lambda: blur(FRAME, None, motion=FIELD[:23], look="refined"),
     ValueError, "motion as a field must be 24 x 32 x 2 (the frame's size) or 12 x 16 x 2 "
     "(the flow's), not shape (23, 32, 2)"),
    ("field beside motion_previous",
     lambda: blur(FRAME, None, motion=FIELD, motion_previous=OTHER, look="refined"), ValueError,
     "motion_previous and motion_next go with motion frames, not a field"),
    ("field beside a previous of another dtype",
     lambda: blur(FRAME, FLOAT[1], motion=FIELD, look="refined"), TypeError,
     "previous has dtype float32 but current has uint8"),
    ("render: fewer fields than frames",
     lambda: render_all([FRAME, OTHER], look="refined", motion=[FIELD]), ValueError,
     "motion ran out after 1 fields: one field a frame"),
    ("render: more fields than frames",
     lambda: render_all([FRAME], look="refined", motion=[FIELD, FIELD]), ValueError,
     "motion has more fields than frames"),
    ("render: a field of another size",
     lambda: render_all([FRAME], look="refined", motion=[FIELD[:, 1:]]), ValueError,
     "not shape (24, 31, 2)"),
    ("render: a frame for a field",
     lambda: render_all([FRAME], look="refined", motion=[OTHER]), ValueError,
     "motion must be H x W x 2 (a field), not ndarray of shape (24, 32, 4)"),
    ("render: a frame of another size along fields",
     lambda: render_all([FRAME, OTHER[1:]], look="refined", motion=[FIELD, FIELD[1:]]),
     ValueError, "frame is 23 x 32 (height x width) but the sequence's frames are 24 x 32"),
]


@pytest.mark.parametrize("name, call, exception, words", CASES, ids=[case[0] for case in CASES])
def test_bad_input_raises(name, call, exception, words):
    with pytest.raises(exception) as raised:
        call()
    assert words in str(raised.value)
    # Nothing was left broken.
    assert tavrin.blur(FRAME, OTHER).shape == FRAME.shape


def test_amount_and_quality_are_checked_before_any_frame_is_taken():
    taken = []

    def frames():
        taken.append(1)
        yield FRAME

    with pytest.raises(ValueError):
        tavrin.render(frames(), amount=-1)
    assert taken == []


def test_ends_of_the_amount_range_are_accepted():
    assert np.array_equal(tavrin.blur(FRAME, OTHER, amount=0), FRAME)
    assert tavrin.blur(FRAME, OTHER, amount=10).shape == FRAME.shape
    assert tavrin.blur(FRAME, OTHER, amount=np.float32(2.5)).shape == FRAME.shape


def test_the_effects_rules_are_the_ones_it_keeps():
    assert (tavrin.AMOUNT_MIN, tavrin.AMOUNT_DEFAULT, tavrin.AMOUNT_MAX) == (0.0, 1.0, 10.0)
    assert tavrin.FIRST_CURRENT_HOST_VERSION == 12
    assert np.array_equal(tavrin.blur(FRAME, OTHER),
                          tavrin.blur(FRAME, OTHER, amount=tavrin.AMOUNT_DEFAULT))
    tavrin.blur(FRAME, OTHER, amount=tavrin.AMOUNT_MAX)
    with pytest.raises(ValueError, match="amount must be from 0 to 10"):
        tavrin.blur(FRAME, OTHER, amount=math.nextafter(tavrin.AMOUNT_MAX, math.inf))
