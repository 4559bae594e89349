"""Builds the C++ core and the extension modules with CMake for pip."""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call(
            [
                "cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                "-DCMAKE_BUILD_TYPE=Release", "-DTOLVANE_TESTS=OFF",
                f"-DPython_EXECUTABLE={sys.executable}",
            ]
        )
        subprocess.check_call(["cmake", "--build", build_dir])
        target = os.path.join(os.path.abspath(self.build_lib), "tolvane")
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(
            os.path.join(build_dir, "pkg", "tolvane"), target, ignore=shutil.ignore_patterns("__pycache__")
        )


setup(
    ext_modules=[Extension("tolvane._native", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
