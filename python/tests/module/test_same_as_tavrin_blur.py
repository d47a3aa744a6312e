"""The module gives the bytes of the real tavrin-blur on the same frames, and the
flow fields of its --flow-out."""

import numpy as np
import pytest

import tavrin
from support import as_rgba, assert_same_frame, moving_frames, run_tavrin_blur


def comparison_index(index):
    """The frame a frame is measured against: the one before, the next at frame 0."""
    return 1 if index == 0 else index - 1


CASES = [
    # name, frame count, height, width, channels, amount, quality
    ("rgba high", 4, 48, 64, 4, 1.0, "high"),
    ("rgb low", 4, 48, 64, 3, 2.5, "low"),
    ("odd size, amount between fixed steps", 3, 29, 37, 4, 1.23456, "high"),
    ("odd size low", 3, 29, 37, 3, 1.0, "low"),
    ("largest amount", 3, 40, 48, 4, 10.0, "high"),
    ("amount 0", 3, 40, 48, 4, 0.0, "high"),
    ("too small for a flow field", 3, 3, 3, 4, 1.0, "high"),
    ("too small at low quality", 3, 7, 20, 3, 1.0, "low"),
    ("smallest with a flow field", 3, 4, 4, 4, 1.0, "high"),
    ("one frame", 1, 48, 64, 4, 1.0, "high"),
]


@pytest.mark.parametrize("name, count, height, width, channels, amount, quality", CASES,
                         ids=[case[0] for case in CASES])
def test_frames_and_flow_equal_tavrin_blur(tmp_path, name, count, height, width, channels,
                                           amount, quality):
    frames = moving_frames(count, height, width, channels)
    expected_frames, expected_flows = run_tavrin_blur(tmp_path, frames, amount, quality)

    rendered = list(tavrin.render(frames, amount=amount, quality=quality))
    assert len(rendered) == count
    for index, frame in enumerate(rendered):
        assert frame.shape == frames[index].shape and frame.dtype == np.uint8
        assert_same_frame(as_rgba(frame), expected_frames[index], f"render, frame {index}")

    if count < 2:
        assert_same_frame(rendered[0], frames[0], "a single frame")
        return
    for index in range(count):
        current, previous = frames[index], frames[comparison_index(index)]
        blurred = tavrin.blur(current, previous, amount=amount, quality=quality)
        assert_same_frame(as_rgba(blurred), expected_frames[index], f"blur, frame {index}")
        field = tavrin.flow(current, previous, quality=quality)
        assert field.dtype == np.float32
        assert field.shape == expected_flows[index].shape, f"flow shape, frame {index}"
        assert np.array_equal(field, expected_flows[index]), f"flow, frame {index}"


REFINED_CASES = [
    # name, frame count, channels, amount, quality
    ("rgba high", 4, 4, 1.0, "high"),
    ("rgb low", 4, 3, 2.5, "low"),
    ("two frames", 2, 4, 1.0, "high"),
    ("one frame", 1, 4, 1.0, "high"),
    ("amount 0", 3, 4, 0.0, "high"),
]


@pytest.mark.parametrize("name, count, channels, amount, quality", REFINED_CASES,
                         ids=[case[0] for case in REFINED_CASES])
def test_refined_look_equals_tavrin_blur(tmp_path, name, count, channels, amount, quality):
    frames = moving_frames(count, 48, 64, channels, step=(4, 1))
    expected_frames, expected_flows = run_tavrin_blur(tmp_path, frames, amount, quality,
                                                      look="refined")
    rendered = list(tavrin.render(frames, amount=amount, quality=quality, look="refined"))
    assert len(rendered) == count
    for index in range(count):
        assert rendered[index].shape == frames[index].shape
        assert_same_frame(as_rgba(rendered[index]), expected_frames[index], f"render, frame {index}")
        previous = frames[index - 1] if index > 0 else None
        following = frames[index + 1] if index + 1 < count else None
        if previous is None and following is None:
            continue
        blurred = tavrin.blur(frames[index], previous, next=following, amount=amount,
                              quality=quality, look="refined")
        assert_same_frame(as_rgba(blurred), expected_frames[index], f"blur, frame {index}")
        field = tavrin.flow(frames[index], previous, next=following, quality=quality,
                            look="refined")
        assert np.array_equal(field, expected_flows[index]), f"flow, frame {index}"


def test_refined_motion_from_another_clip_equals_tavrin_blur(tmp_path):
    frames = moving_frames(3, 48, 64, 4, step=(0, 0), seed=3)
    motion = moving_frames(3, 30, 40, 3, step=(4, 2), seed=5)
    expected_frames, _ = run_tavrin_blur(tmp_path, frames, 2.0, "high", motion_frames=motion,
                                         look="refined")
    for index in range(3):
        blurred = tavrin.blur(frames[index], None, amount=2.0, look="refined", motion=motion[index],
                              motion_previous=motion[index - 1] if index > 0 else None,
                              motion_next=motion[index + 1] if index < 2 else None)
        assert_same_frame(blurred, expected_frames[index], f"frame {index}")


@pytest.mark.parametrize("motion_size", [(48, 64), (30, 40)], ids=["same size", "smaller"])
def test_motion_from_another_clip_equals_tavrin_blur(tmp_path, motion_size):
    frames = moving_frames(3, 48, 64, 4, step=(0, 0), seed=3)
    motion = moving_frames(3, *motion_size, 3, step=(4, 2), seed=5)
    expected_frames, _ = run_tavrin_blur(tmp_path, frames, 2.0, "high", motion_frames=motion)
    for index in range(3):
        blurred = tavrin.blur(frames[index], None, amount=2.0, motion=motion[index],
                              motion_previous=motion[comparison_index(index)])
        assert_same_frame(blurred, expected_frames[index], f"frame {index}")
    # The input's own previous frame plays no part when the motion comes from elsewhere.
    with_previous = tavrin.blur(frames[0], frames[2], amount=2.0, motion=motion[0],
                                motion_previous=motion[1])
    assert_same_frame(with_previous, expected_frames[0], "frame 0 with a previous frame")


def test_flow_points_to_where_the_content_was():
    y, x = np.mgrid[0:64, 0:64]
    grey = 128 + 60 * np.sin(x / 3.0) + 60 * np.sin(y / 4.0)
    previous = np.repeat(grey[..., None], 3, axis=-1).astype(np.uint8)
    current = np.roll(previous, 4, axis=1)  # content moved 4 pixels to the right
    field = tavrin.flow(current, previous)
    assert field.shape == (32, 32, 2)
    u, v = np.median(field[8:24, 8:24, 0]), np.median(field[8:24, 8:24, 1])
    assert u == pytest.approx(-2.0, abs=0.25) and v == pytest.approx(0.0, abs=0.25)


def non_contiguous_views(frame):
    height, width, channels = frame.shape
    spread = np.zeros((height, 2 * width, channels + 1), np.uint8)
    spread[:, ::2, :channels] = frame
    return {
        "fortran order": np.asfortranarray(frame),
        "every other column of a wider array": spread[:, ::2, :channels],
        "negative strides": frame[::-1, ::-1].copy()[::-1, ::-1],
    }


@pytest.mark.parametrize("channels", [3, 4])
def test_any_memory_layout_gives_the_same_bytes(channels):
    frames = moving_frames(3, 30, 40, channels)
    expected_blur = tavrin.blur(frames[1], frames[0], amount=1.5)
    expected_flow = tavrin.flow(frames[1], frames[0])
    expected_render = list(tavrin.render(frames))
    for layout, current in non_contiguous_views(frames[1]).items():
        previous = non_contiguous_views(frames[0])[layout]
        before = current.copy()
        blurred = tavrin.blur(current, previous, amount=1.5)
        assert blurred.flags.c_contiguous and blurred.shape == frames[1].shape
        assert_same_frame(blurred, expected_blur, layout)
        assert_same_frame(current, before, f"{layout}: the input is left alone")
        assert np.array_equal(tavrin.flow(current, previous), expected_flow), layout
        views = [non_contiguous_views(frame)[layout] for frame in frames]
        for index, frame in enumerate(tavrin.render(views)):
            assert_same_frame(frame, expected_render[index], f"{layout}: render {index}")


def test_render_copies_each_frame_as_it_takes_it():
    frames = moving_frames(4, 30, 40, 4)
    expected = list(tavrin.render(frames, amount=2.0))
    buffer = np.empty_like(frames[0])

    def one_buffer():
        for frame in frames:
            buffer[...] = frame
            yield buffer

    for index, frame in enumerate(tavrin.render(one_buffer(), amount=2.0)):
        assert_same_frame(frame, expected[index], f"frame {index}")


def test_rgb_and_rgba_frames_mix_in_one_sequence():
    rgba = moving_frames(3, 30, 40, 4)
    opaque = [frame.copy() for frame in rgba]
    for frame in opaque:
        frame[..., 3] = 255
    expected = list(tavrin.render(opaque))
    mixed = [opaque[0][..., :3], opaque[1], opaque[2][..., :3]]
    rendered = list(tavrin.render(mixed))
    assert [frame.shape[2] for frame in rendered] == [3, 4, 3]
    for index, frame in enumerate(rendered):
        assert_same_frame(as_rgba(frame), expected[index], f"frame {index}")


def test_empty_sequence_renders_nothing():
    assert list(tavrin.render([])) == []
