"""Builds the extension tavrin._native with the project's CMake build (the rest
of the package's description is in pyproject.toml). The version is the CMake
project's, read from CMakeLists.txt, the one place it is written."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*Tavrin\s+VERSION\s+([0-9.]+)", text)
    if found is None:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.group(1)


class CMakeBuild(build_ext):
    """Configures the project with only the Python module on, builds the target
    tavrin_native for this interpreter and takes the module and _version.py."""

    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DTAVRIN_PYTHON={sys.executable}",
            "-DTAVRIN_BUILD_CLI=OFF", "-DTAVRIN_BUILD_TESTS=OFF",
            "-DTAVRIN_BUILD_BENCH=OFF", "-DTAVRIN_BUILD_FREI0R=OFF",
        ]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 8))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "tavrin_native",
                        "-j", jobs], check=True)
        built = build_dir / "python" / "tavrin"
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built / ("_native" + sysconfig.get_config_var("EXT_SUFFIX")), target)
        shutil.copyfile(built / "_version.py", target.parent / "_version.py")


setup(
    version=project_version(),
    ext_modules=[Extension("tavrin._native", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
