"""Frames at their depth (uint16, float32), blending in linear light, and motion
given as a field instead of measured."""

import numpy as np
import pytest

import tavrin
from support import moving_frames

HEIGHT, WIDTH = 48, 64


def at_depth(frames, dtype):
    """8-bit frames as `dtype`: uint16 over the whole range, float32 from 0 to 1."""
    if dtype == np.uint16:
        return [frame.astype(np.uint16) * 257 for frame in frames]
    if dtype == np.float32:
        return [frame.astype(np.float32) / 255 for frame in frames]
    return frames


def deep_clip(dtype, channels, seed=11):
    """Three frames of a moving texture whose samples use the dtype's whole range:
    every uint16 value may occur; float32 values run far above 1 and below 0,
    with a NaN and an infinity among them."""
    frames = at_depth(moving_frames(3, HEIGHT, WIDTH, channels, step=(4, 1), seed=seed), dtype)
    rng = np.random.default_rng(seed)
    for frame in frames:
        if dtype == np.uint8:
            continue
        if dtype == np.uint16:
            frame[...] = frame ^ rng.integers(0, 256, frame.shape, dtype=np.uint16)
        else:
            frame[..., :3] *= rng.uniform(-0.5, 60.0, frame.shape[:2] + (1,)).astype(np.float32)
            frame[1, 2, 0], frame[3, 4, 1] = np.nan, np.inf
    return frames


def layouts(frame):
    """`frame` as it is, in Fortran order, and unaligned (its samples one byte off)."""
    unaligned_buffer = np.empty(frame.nbytes + 1, np.uint8)
    unaligned = np.frombuffer(unaligned_buffer.data, frame.dtype, frame.size, 1).reshape(frame.shape)
    unaligned[...] = frame
    return {"contiguous": frame, "fortran": np.asfortranarray(frame), "unaligned": unaligned}


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


DEPTHS = [(np.uint8, 4), (np.uint16, 4), (np.uint16, 3), (np.float32, 4), (np.float32, 3)]
DEPTH_IDS = [f"{np.dtype(dtype).name} {channels} channels" for dtype, channels in DEPTHS]


@pytest.mark.parametrize("dtype, channels", DEPTHS, ids=DEPTH_IDS)
def test_amount_0_gives_every_frame_back_bit_for_bit(dtype, channels):
    frames = deep_clip(dtype, channels)
    for layout, current in layouts(frames[1]).items():
        kept = tavrin.blur(current, frames[0], next=frames[2], amount=0, look="refined",
                           linear=True)
        assert same_bits(kept, frames[1]), layout
    rendered = list(tavrin.render(frames, amount=0, look="refined"))
    assert all(same_bits(out, frame) for out, frame in zip(rendered, frames))


@pytest.mark.parametrize("dtype", [np.uint16, np.float32], ids=["uint16", "float32"])
def test_deep_frames_come_back_at_their_depth_in_any_layout(dtype):
    frames = deep_clip(dtype, 4)
    expected = tavrin.blur(frames[1], frames[0], next=frames[2], look="refined")
    assert expected.dtype == dtype and not same_bits(expected, frames[1])
    for layout, current in layouts(frames[1]).items():
        blurred = tavrin.blur(current, frames[0], next=frames[2], look="refined")
        assert same_bits(blurred, expected), layout
    rendered = list(tavrin.render(frames, look="refined"))
    assert same_bits(rendered[1], expected)
    # The motion is measured on the 8-bit grey of each frame: the 8-bit frames'
    # own field when the deep frames hold the same display-encoded picture.
    eight_bit = moving_frames(3, HEIGHT, WIDTH, 4, step=(4, 1), seed=5)
    field = tavrin.flow(eight_bit[1], eight_bit[0], next=eight_bit[2], look="refined")
    deep = at_depth(eight_bit, dtype)
    assert np.array_equal(tavrin.flow(deep[1], deep[0], next=deep[2], look="refined",
                                      transfer="srgb"), field)


def premultiplied(frame, scale):
    """Colour times alpha and alpha, as floats from 0 to 1."""
    values = frame.astype(np.float64) / scale
    return np.concatenate([values[..., :3] * values[..., 3:], values[..., 3:]], axis=-1)


@pytest.mark.parametrize("dtype, scale", [(np.uint16, 65535), (np.float32, 1)],
                         ids=["uint16", "float32"])
def test_deep_frames_blur_as_their_8_bit_picture_does(dtype, scale):
    # The same picture at depth: the same motion, the same blur, without the 8-bit
    # rounding (of the premultiplied colour too: compared premultiplied).
    frames = moving_frames(3, HEIGHT, WIDTH, 4, step=(5, 2), seed=9)
    eight_bit = tavrin.blur(frames[1], frames[0], next=frames[2], amount=2.0, look="refined")
    deep = at_depth(frames, dtype)
    blurred = tavrin.blur(deep[1], deep[0], next=deep[2], amount=2.0, look="refined",
                          transfer="srgb")
    difference = np.abs(premultiplied(blurred, scale) - premultiplied(eight_bit, 255))
    # Inside: along the sides the 8-bit frames take what falls off the frame from
    # their neighbours, which deep frames (holding only their 8-bit motion frames)
    # hold to the edge; the paths here are 2 x (5, 2) pixels long.
    margin = 12
    assert difference[margin:-margin, margin:-margin].max() < 1.5 / 255
    assert np.count_nonzero(blurred != deep[1]) > blurred.size // 10


def test_a_blurred_16_bit_gradient_keeps_more_than_256_levels():
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    gradient = (x * 1021 + y * 17).astype(np.uint16)  # 0 to 65121, in steps far below 257
    texture = np.random.default_rng(2).integers(0, 65536, (12, 12), dtype=np.uint16)
    frames = []
    for n in range(3):
        frame = np.repeat(gradient[..., None], 3, axis=-1)
        frame[18:30, 10 + 6 * n:22 + 6 * n] = texture[..., None]
        frames.append(frame)
    blurred = tavrin.blur(frames[1], frames[0], next=frames[2], amount=2.0, look="refined")
    changed = np.any(blurred != frames[1], axis=-1)
    assert changed.sum() > 100
    assert len(np.unique(blurred[changed])) > 256


def highlight_clip(dtype, peak):
    """A 4 x 4 highlight of `peak` moving 8 pixels to the right a frame on black,
    and the field of that motion at the frame's size (frame pixels; the vector
    points to where the content was a frame before)."""
    frames = []
    for n in range(3):
        frame = np.zeros((HEIGHT, WIDTH, 3), dtype)
        frame[22:26, 20 + 8 * n:24 + 8 * n] = peak
        frames.append(frame)
    field = np.zeros((HEIGHT, WIDTH, 2), np.float32)
    field[..., 0] = -8.0
    return frames, field


def srgb_to_linear(values):
    values = np.asarray(values, np.float64)
    return np.where(values <= 0.04045, values / 12.92, ((values + 0.055) / 1.055) ** 2.4)


LIGHT_CASES = [
    # name, dtype, peak, the light of the stored values
    ("float32 highlight of 50, linear", np.float32, 50.0, lambda frame: frame.astype(np.float64)),
    ("uint16 white, sRGB", np.uint16, 65535, lambda frame: srgb_to_linear(frame / 65535.0)),
]


@pytest.mark.parametrize("name, dtype, peak, light", LIGHT_CASES,
                         ids=[case[0] for case in LIGHT_CASES])
@pytest.mark.parametrize("motion", ["measured", "given"])
def test_linear_light_keeps_a_moving_highlights_light(name, dtype, peak, light, motion):
    frames, field = highlight_clip(dtype, peak)
    along = {"motion": field} if motion == "given" else {"next": frames[2]}
    previous = frames[0] if motion == "measured" else None

    def streak(linear):
        return tavrin.blur(frames[1], previous, look="refined", linear=linear, **along)

    blurred = streak(True)
    assert blurred.dtype == dtype
    assert np.count_nonzero(blurred[..., 0]) > 2 * np.count_nonzero(frames[1][..., 0])
    before, after = light(frames[1]).sum(), light(blurred).sum()
    assert after == pytest.approx(before, rel=0.005)
    if dtype == np.float32:
        assert blurred.max() > 1.0  # the highlight is not clipped
    # Blending the stored sRGB values loses much of the light the streak spreads.
    if dtype == np.uint16:
        assert light(streak(False)).sum() < 0.8 * before


def stripes_and_bars(seed):
    """An opaque float32 frame p(x) + q(y): its bilinear samples are p's and q's,
    so the blur along a constant field is computed here exactly."""
    rng = np.random.default_rng(seed)
    p, q = rng.uniform(0, 1, WIDTH), rng.uniform(0, 1, HEIGHT)
    value = (p[None, :] + q[:, None]).astype(np.float32)
    return np.repeat(value[..., None], 3, axis=-1), p, q


def linear_samples(profile, positions):
    """Linear interpolation of `profile` at `positions`, held to its ends."""
    positions = np.clip(positions, 0, len(profile) - 1)
    left = np.minimum(np.floor(positions).astype(int), len(profile) - 2)
    fraction = positions - left
    return profile[left] * (1 - fraction) + profile[left + 1] * fraction


def blur_along(p, q, dx, dy):
    """The refined blur of p(x) + q(y) along the constant vector (dx, dy) frame
    pixels: the mean of its samples at the midpoints of as many equal parts of
    the path, centred on each pixel (docs/look.md)."""
    half = max(int(np.hypot(dx, dy) * 0.5 + 1.0), 2)
    count = 2 * half - 1
    offsets = (np.arange(count) + 0.5 - count / 2) / count
    x, y = np.arange(WIDTH), np.arange(HEIGHT)
    along_x = linear_samples(p, x[:, None] + offsets[None, :] * dx).mean(axis=1)
    along_y = linear_samples(q, y[:, None] + offsets[None, :] * dy).mean(axis=1)
    return along_y[:, None] + along_x[None, :]


@pytest.mark.parametrize("quality, reduction", [("high", 2)])
@pytest.mark.parametrize("vector, amount", [((6.0, 4.0), 1.0), ((-5.0, 1.5), 2.0)],
                         ids=["6, 4 at amount 1", "-5, 1.5 at amount 2"])
def test_motion_given_as_a_field_is_blurred_along(quality, reduction, vector, amount):
    frame, p, q = stripes_and_bars(seed=4)
    at_frame = np.empty((HEIGHT, WIDTH, 2), np.float32)
    at_frame[...] = vector
    at_flow = np.ascontiguousarray(at_frame[::reduction, ::reduction] / reduction)
    blurred = tavrin.blur(frame, None, motion=at_frame, amount=amount, quality=quality,
                          look="refined")
    expected = blur_along(p, q, vector[0] * amount, vector[1] * amount)
    assert np.allclose(blurred[..., 0], expected, rtol=0, atol=2e-5)
    assert np.array_equal(blurred[..., 0], blurred[..., 2])
    # The same motion at the flow's size, in flow pixels, blurs to the same bits.
    same = tavrin.blur(frame, None, motion=at_flow, amount=amount, quality=quality, look="refined")
    assert same_bits(same, blurred)
    rendered = list(tavrin.render([frame, frame], motion=[at_flow, at_frame], amount=amount,
                                  quality=quality, look="refined"))
    assert all(same_bits(out, blurred) for out in rendered)


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16, np.float32],
                         ids=["uint8", "uint16", "float32"])
@pytest.mark.parametrize("quality", ["high", "low"])
def test_the_measured_field_given_back_blurs_to_the_same_bits(dtype, quality):
    frames = at_depth(moving_frames(3, HEIGHT, WIDTH, 4, step=(5, 2), seed=9), dtype)
    for previous, following in [(frames[0], frames[2]), (None, frames[2]), (frames[0], None)]:
        field = tavrin.flow(frames[1], previous, next=following, quality=quality, look="refined")
        measured = tavrin.blur(frames[1], previous, next=following, quality=quality,
                               look="refined", amount=1.5, linear=True)
        given = tavrin.blur(frames[1], previous, next=following, motion=field, quality=quality,
                            look="refined", amount=1.5, linear=True)
        assert same_bits(given, measured)
