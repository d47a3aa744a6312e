"""The package's types as a type checker sees them: the stub of tavrin._native
against the built module, the public API under mypy --strict, and a typed caller."""

import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("mypy", reason="mypy (Debian: python3-mypy) checks the types")

import tavrin  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
PACKAGE = pathlib.Path(tavrin.__file__).resolve().parent

TYPED_CALLER = textwrap.dedent("""\
    from typing import Iterator, List

    import numpy as np
    import numpy.typing as npt

    import tavrin

    frame: npt.NDArray[np.uint8] = np.zeros((8, 8, 4), np.uint8)
    blurred: npt.NDArray[np.uint8] = tavrin.blur(frame, frame, amount=2.0, quality="low")
    field: npt.NDArray[np.float32] = tavrin.flow(frame, frame)
    deep: npt.NDArray[np.uint16] = frame.astype(np.uint16)
    wide: npt.NDArray[np.uint16] = tavrin.blur(deep, None, next=deep, look="refined", linear=True)
    bright: npt.NDArray[np.float32] = frame.astype(np.float32) * 50
    along: npt.NDArray[np.float32] = tavrin.blur(bright, None, motion=np.zeros((8, 8, 2), np.float32),
                                                 look="refined")
    frames: Iterator[npt.NDArray[np.uint8]] = tavrin.render([frame, frame])
    shapes: List[int] = [out.shape[0] for out in frames]
    version: str = tavrin.__version__
""")

WRONG_CALLER = textwrap.dedent("""\
    import numpy as np
    import tavrin

    frame = np.zeros((8, 8, 4), np.uint8)
    tavrin.blur(frame, frame, quality="best")
    tavrin.flow(frame)
    tavrin.blur(frame, frame, transfer="gamma")
""")


def mypy(arguments, tmp_path):
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
         "--cache-dir", str(tmp_path / "cache"), *arguments],
        capture_output=True, text=True, cwd=PACKAGE.parent,
        env={**os.environ, "MYPYPATH": str(PACKAGE.parent)})


def test_the_stub_describes_the_built_module():
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "--allowlist",
         str(HERE / "stubtest_allowlist.txt"), "tavrin._native"],
        capture_output=True, text=True, cwd=PACKAGE.parent)
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_package_is_typed_strictly(tmp_path):
    assert (PACKAGE / "py.typed").is_file()
    result = mypy(["-m", "tavrin"], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_a_typed_caller_passes_and_a_wrong_one_is_caught(tmp_path):
    good = tmp_path / "good.py"
    good.write_text(TYPED_CALLER)
    result = mypy([str(good)], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    wrong = tmp_path / "wrong.py"
    wrong.write_text(WRONG_CALLER)
    result = mypy([str(wrong)], tmp_path)
    assert result.returncode == 1
    assert 'Argument "quality" to "blur"' in result.stdout, result.stdout
    assert 'Missing positional argument "previous" in call to "flow"' in result.stdout, result.stdout
    assert 'Argument "transfer" to "blur"' in result.stdout, result.stdout
