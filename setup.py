"""Builds the zok wheel: the project's CMake build makes the compiled module, which is packed
next to the project's shared libraries it loads, all with the run path $ORIGIN.

ZOK_BUILD_DIR names a configured build tree to reuse (its zok_python target is built);
without it a minimal tree (no tests, benchmarks or examples) is configured under the
setuptools build folder, with ZOK_CMAKE_ARGS (shell-quoted) added to its configuration."""
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

ROOT = Path(__file__).resolve().parent
(ROOT / "out").mkdir(exist_ok=True)  # setup.cfg's egg_base


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(ZOK VERSION ([0-9.]+)", text).group(1)


def cmake_tree(scratch):
    given = os.environ.get("ZOK_BUILD_DIR")
    if given:
        return Path(given).resolve()
    tree = Path(scratch).resolve() / "cmake"
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    subprocess.check_call(["cmake", "-S", str(ROOT), "-B", str(tree), *generator, "-DCMAKE_BUILD_TYPE=Release",
                           "-DZOK_BUILD_TESTS=OFF", "-DZOK_BUILD_BENCH=OFF", "-DZOK_BUILD_EXAMPLES=OFF",
                           "-DZOK_BUILD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}",
                           *shlex.split(os.environ.get("ZOK_CMAKE_ARGS", ""))])
    return tree


def tree_libraries(module, tree):
    """The shared libraries the module loads from the build tree, as (name it needs, file)."""
    found = []
    for line in subprocess.check_output(["ldd", str(module)], text=True).splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] == "=>" and parts[2].startswith(str(tree) + os.sep):
            found.append((parts[0], Path(parts[2])))
    return found


class BuildWithCMake(build_py):
    """Copies the pure-Python files, then the compiled module and its libraries."""

    def run(self):
        super().run()
        tree = cmake_tree(self.get_finalized_command("build").build_temp)
        jobs = os.environ.get("JOBS", str(os.cpu_count() or 1))
        subprocess.check_call(["cmake", "--build", str(tree), "--target", "zok_python", "-j", jobs])
        package = Path(self.build_lib) / "zok"
        modules = sorted((tree / "python" / "zok").glob("_zok*.so"))
        if len(modules) != 1:
            raise RuntimeError(f"expected one compiled module in {tree / 'python' / 'zok'}, found {modules}")
        copies = [(modules[0].name, modules[0])] + tree_libraries(modules[0], tree)
        for name, source in copies:
            target = package / name
            shutil.copyfile(source, target)
            subprocess.check_call(["cmake", f"-DFILE={target}", "-P", str(ROOT / "cmake" / "SetOriginRunPath.cmake")])


class BinaryDistribution(Distribution):
    """The wheel holds compiled code: it is tagged for this interpreter and platform."""

    def has_ext_modules(self):
        return True


setup(version=project_version(), cmdclass={"build_py": BuildWithCMake}, distclass=BinaryDistribution)
