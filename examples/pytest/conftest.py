"""The examples' programs: ntsim's pytest plugin gives each test a host; the mirror program is
built here against the installed SDK (pkg-config zarn) unless MIRROR_PROGRAM names one."""

import os
import shutil
import subprocess

import pytest


@pytest.fixture(scope="session")
def mirror_program(tmp_path_factory):
    """The mirror program (mirror.c), built once for the session."""
    if os.environ.get("MIRROR_PROGRAM"):
        return os.environ["MIRROR_PROGRAM"]
    if not shutil.which("cc") or not shutil.which("pkg-config"):
        pytest.skip("no C compiler or pkg-config to build mirror.c with")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "zarn"], capture_output=True, text=True)
    if flags.returncode != 0:
        pytest.skip("pkg-config knows no zarn: install zarn-dev")
    program = tmp_path_factory.mktemp("mirror") / "mirror"
    source = os.path.join(os.path.dirname(__file__), "mirror.c")
    subprocess.run(["cc", "-Wall", "-Werror", source, *flags.stdout.split(), "-o", str(program)], check=True,
                   timeout=60)
    return str(program)
