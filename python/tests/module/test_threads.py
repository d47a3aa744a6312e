"""Several Python threads render at once; each gets what it gets alone."""

import threading

import numpy as np
import pytest

import tavrin
from support import assert_same_frame, moving_frames

THREADS = 6
ROUNDS = 3


def job(seed):
    """A small mix of calls whose results depend on the seed."""
    channels = 4 if seed % 2 else 3
    quality = "high" if seed % 3 else "low"
    frames = moving_frames(4, 36 + seed, 52 - seed, channels, step=(seed % 4, 1), seed=seed)
    results = list(tavrin.render(frames, amount=0.5 + seed, quality=quality))
    results.append(tavrin.blur(frames[2], frames[1], amount=1.0 + seed / 3, quality=quality))
    results.append(tavrin.flow(frames[3], frames[2], quality=quality))
    wide = [frame.astype(np.uint16) * (seed + 200) for frame in frames]
    results += tavrin.render(wide, amount=1.0 + seed / 2, quality=quality, look="refined",
                             linear=seed % 2 == 0)
    return results


def test_threads_at_once_get_their_single_threaded_results():
    expected = {seed: job(seed) for seed in range(THREADS)}
    start = threading.Barrier(THREADS)
    got = {}
    failures = []

    def run(seed):
        try:
            start.wait()
            got[seed] = [job(seed) for _ in range(ROUNDS)]
        except BaseException as error:  # reported by the main thread
            failures.append((seed, error))

    threads = [threading.Thread(target=run, args=(seed,)) for seed in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    for seed in range(THREADS):
        for round_results in got[seed]:
            for index, (actual, wanted) in enumerate(zip(round_results, expected[seed])):
                if actual.dtype == np.float32:
                    assert np.array_equal(actual, wanted), f"thread {seed}, flow"
                else:
                    assert_same_frame(actual, wanted, f"thread {seed}, result {index}")


def test_every_thread_count_gives_the_same_bytes():
    """The count set with set_threads is the one in use, and any count renders
    the bytes of one thread (threads big enough to be split)."""
    frames = moving_frames(3, 160, 224, 4, step=(3, 1), seed=7)
    default = tavrin.threads()
    assert default >= 1
    try:
        tavrin.set_threads(1)
        assert tavrin.threads() == 1
        expected = {look: list(tavrin.render(frames, amount=2.0, look=look))
                    for look in ("classic", "refined")}
        expected_flow = tavrin.flow(frames[1], frames[0])
        expected_motion = tavrin.flow(frames[1], frames[0], next=frames[2], look="refined")
        bright = [frame.astype(np.float32) / 64 for frame in frames]  # up to 4
        expected_deep = list(tavrin.render(bright, amount=2.0, look="refined", linear=True))
        for count in (2, 5, 16):
            tavrin.set_threads(count)
            assert tavrin.threads() == count
            for look, wanted_frames in expected.items():
                rendered = tavrin.render(frames, amount=2.0, look=look)
                for index, (got, wanted) in enumerate(zip(rendered, wanted_frames)):
                    assert_same_frame(got, wanted, f"{look}, {count} threads, frame {index}")
            assert np.array_equal(tavrin.flow(frames[1], frames[0]), expected_flow)
            rendered = tavrin.render(bright, amount=2.0, look="refined", linear=True)
            for index, (got, wanted) in enumerate(zip(rendered, expected_deep)):
                assert got.tobytes() == wanted.tobytes(), f"float32, {count} threads, {index}"
            assert np.array_equal(tavrin.flow(frames[1], frames[0], next=frames[2],
                                              look="refined"), expected_motion)
    finally:
        tavrin.set_threads(default)
    assert tavrin.threads() == default


class Index:
    """Not an int, but an integer to operator.index."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("count, expected", [
    (4, 4), (np.int64(3), 3), (np.uint8(2), 2), (np.int32(256), 256), (Index(5), 5), (1, 1),
], ids=["int", "numpy int64", "numpy uint8", "numpy int32 at the most", "__index__", "one"])
def test_any_integer_sets_the_count(count, expected):
    default = tavrin.threads()
    try:
        tavrin.set_threads(count)
        assert tavrin.threads() == expected
    finally:
        tavrin.set_threads(default)
