"""The package imports without its compiled extension (what tavrin.farm relies on);
the effect's functions then say what is missing."""

import os
import pathlib
import subprocess
import sys

import pytest

PACKAGE_SOURCE = pathlib.Path(__file__).resolve().parents[2]


def test_package_imports_without_the_extension():
    script = (
        "import numpy as np, tavrin\n"
        "assert tavrin._native is None\n"
        "frame = np.zeros((8, 8, 4), np.uint8)\n"
        "try:\n"
        "    tavrin.blur(frame, frame)\n"
        "except ImportError as error:\n"
        "    print(error)\n"
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            cwd=PACKAGE_SOURCE,
                            env={"PYTHONPATH": str(PACKAGE_SOURCE), "PYTHONDONTWRITEBYTECODE": "1"},
                            check=True)
    assert "tavrin._native is not available" in result.stdout



def test_the_version_is_the_programs():
    import tavrin

    expected = os.environ.get("TAVRIN_EXPECTED_VERSION")
    if expected is None:
        pytest.skip("TAVRIN_EXPECTED_VERSION (the project's version) is not set")
    assert tavrin.__version__ == expected
    program = os.environ.get("TAVRIN_BLUR")
    if program:
        result = subprocess.run([program, "--version"], capture_output=True, text=True,
                                check=True)
        assert result.stdout == f"tavrin-blur {tavrin.__version__}\n"
