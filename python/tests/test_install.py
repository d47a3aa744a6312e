"""The package where Python looks for it: `pip install --no-build-isolation .`
into a virtual environment that sees Debian's packages (no package index), and
`cmake --install` into the folder the interpreter imports from."""

import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
INTERPRETER = os.environ.get("TAVRIN_PYTHON", "/usr/bin/python3")

# Blurs two frames of a moving square with the installed package and says where
# it came from.
CHECK = """
import pathlib, numpy as np, tavrin
previous = np.zeros((48, 64, 3), np.uint8)
previous[10:30, 10:30] = np.arange(400, dtype=np.uint8).reshape(20, 20, 1) * 3
current = np.roll(previous, 4, axis=1)
blurred = tavrin.blur(current, previous, amount=2.0)
assert blurred.shape == current.shape and not np.array_equal(blurred, current)
package = pathlib.Path(tavrin.__file__).parent
assert (package / "py.typed").is_file() and (package / "_native.pyi").is_file()
print(tavrin.__version__, package)
"""


def clean_environment(**extra):
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("PYTHON", "LD_PRELOAD", "ASAN", "UBSAN", "VIRTUAL_ENV"))}
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = "4"
    env.update(extra)
    return env


def copy_of_the_source(target):
    ignore = shutil.ignore_patterns(".git", "build", "build-*", "__pycache__", "*.egg-info")
    shutil.copytree(SOURCE, target, ignore=ignore, symlinks=True)
    return target


def test_pip_installs_a_working_package_offline(tmp_path):
    source = copy_of_the_source(tmp_path / "tavrin")
    env_dir = tmp_path / "env"
    subprocess.run([INTERPRETER, "-m", "venv", "--system-site-packages", str(env_dir)],
                   check=True, env=clean_environment())
    python = env_dir / "bin" / "python"
    install = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
         "--disable-pip-version-check", "--no-cache-dir", str(source)],
        capture_output=True, text=True, env=clean_environment(), cwd=tmp_path)
    assert install.returncode == 0, install.stdout[-4000:] + install.stderr[-4000:]
    result = subprocess.run([str(python), "-c", CHECK], capture_output=True, text=True,
                            env=clean_environment(), cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    version, package = result.stdout.split()
    assert pathlib.Path(package).is_relative_to(env_dir)
    expected = os.environ.get("TAVRIN_EXPECTED_VERSION")
    if expected is not None:
        assert version == expected


def test_cmake_install_puts_the_package_where_the_interpreter_imports_from(tmp_path):
    build = os.environ.get("TAVRIN_BUILD_DIR")
    if build is None:
        pytest.skip("TAVRIN_BUILD_DIR (a configured build folder) is not set")
    stage = tmp_path / "stage"
    subprocess.run(["cmake", "--install", build, "--component", "python"], check=True,
                   capture_output=True, env=clean_environment(DESTDIR=str(stage)))
    modules = list(stage.rglob("tavrin/_native" + sysconfig.get_config_var("EXT_SUFFIX")))
    assert len(modules) == 1, modules
    site = "/" + str(modules[0].parent.parent.relative_to(stage))
    search_path = subprocess.run([INTERPRETER, "-c", "import sys; print('\\n'.join(sys.path))"],
                                 capture_output=True, text=True, check=True,
                                 env=clean_environment()).stdout.split("\n")
    assert site in search_path, f"{site} is not on {INTERPRETER}'s path {search_path}"
    # The staged package imports and renders from there.
    result = subprocess.run([INTERPRETER, "-c", CHECK], capture_output=True, text=True,
                            env=clean_environment(PYTHONPATH=str(stage) + site))
    assert result.returncode == 0, result.stderr
