"""The package as its users get it: built by pip with no index, and documented name by name."""

import inspect
import os
import subprocess
import sys
import zipfile

import pytest

import ntsim
import ntsim.pytest_plugin


def public_names():
    for name in ntsim.__all__:
        value = getattr(ntsim, name)
        yield name, value
        if inspect.isclass(value):
            for member, attribute in vars(value).items():
                if not member.startswith("_"):
                    yield f"{name}.{member}", attribute


@pytest.mark.parametrize("name, value", list(public_names()), ids=lambda v: v if isinstance(v, str) else "")
def test_every_public_name_says_what_it_is(name, value):
    if value is None or isinstance(value, (str, int, dict)):
        return  # constants are documented where they are defined
    documented = value.fget if isinstance(value, property) else getattr(value, "__func__", value)
    assert inspect.getdoc(documented), f"{name} has no docstring"


def test_pip_builds_the_package_offline_and_the_wheel_carries_the_plugins_entry_point(tmp_path):
    pip = subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True)
    if pip.returncode != 0:
        pytest.skip("pip is not installed")
    built = subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-index", "--no-deps", "--no-cache-dir",
                            "-w", str(tmp_path), os.environ["NTSIM_PYTHON_SOURCE"]],
                           capture_output=True, text=True, timeout=120, env=dict(os.environ, PIP_NO_INPUT="1"))
    assert built.returncode == 0, built.stdout + built.stderr
    (wheel,) = tmp_path.glob("ntsim-*-py3-none-any.whl")
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        assert f"ntsim-{ntsim.__version__}.dist-info/entry_points.txt" in names
        assert "ntsim = ntsim.pytest_plugin" in archive.read(f"ntsim-{ntsim.__version__}.dist-info/entry_points.txt").decode()
        assert {"ntsim/__init__.py", "ntsim/host.py", "ntsim/pytest_plugin.py"} <= set(names)
    # Importable from the wheel alone.
    imported = subprocess.run([sys.executable, "-c", "import ntsim; print(ntsim.__file__)"], capture_output=True,
                              text=True, timeout=30, env=dict(os.environ, PYTHONPATH=str(wheel)))
    assert imported.returncode == 0 and str(wheel) in imported.stdout, imported.stderr
