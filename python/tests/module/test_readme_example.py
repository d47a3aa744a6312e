"""The Python example of the README and of docs/python.md, run as it stands there."""

import pathlib
import textwrap

import numpy as np
import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[3]


def readme_example():
    # README example begins
    import numpy as np
    import tavrin

    # Two RGB frames: a textured square that moves 6 pixels to the right.
    rng = np.random.default_rng(0)
    previous = np.zeros((120, 160, 3), np.uint8)
    previous[40:80, 40:80] = rng.integers(0, 256, (40, 40, 3), dtype=np.uint8)
    current = np.roll(previous, 6, axis=1)

    blurred = tavrin.blur(current, previous, amount=2.0)  # 120 x 160 x 3 uint8
    field = tavrin.flow(current, previous)  # 60 x 80 x 2 float32, in half-size pixels

    # A whole clip: any iterable of frames; each blurred frame comes as it is ready.
    clip = [np.roll(previous, 6 * n, axis=1) for n in range(5)]
    for n, frame in enumerate(tavrin.render(clip, amount=1.0, quality="low")):
        print(n, frame.shape)
    # README example ends
    return current, blurred, field


def test_readme_example_runs(capsys):
    current, blurred, field = readme_example()
    assert blurred.shape == current.shape and not np.array_equal(blurred, current)
    assert field.shape == (60, 80, 2) and field.dtype == np.float32
    assert np.median(field[22:38, 22:38, 0]) < -1  # content came from the left
    assert capsys.readouterr().out.splitlines() == [f"{n} (120, 160, 3)" for n in range(5)]


@pytest.mark.parametrize("page", ["README.md", "docs/python.md"])
def test_the_page_shows_the_example_as_it_is_here(page):
    source = pathlib.Path(__file__).read_text()
    begin = source.index("# README example begins\n") + len("# README example begins\n")
    end = source.index("    # README example ends")
    example = textwrap.dedent(source[begin:end])
    assert f"```python\n{example}```" in (SOURCE / page).read_text()
