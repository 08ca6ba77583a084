"""What the package's tests share: the build's programs (named by the environment that CTest
gives them) and a board client run as a program of the machine."""

import os
import shutil
import subprocess
import tempfile

import pytest

pytest_plugins = ["pytester"]

EXAMPLE_MACHINES = os.environ.get("EXAMPLE_MACHINES", os.path.join(os.path.dirname(__file__), "..", "..",
                                                                     "examples", "machines"))


def machine(name: str) -> str:
    """The path of one of the example machines."""
    return os.path.join(EXAMPLE_MACHINES, name)


def run_bounded(command, env=None, timeout=20):
    """Runs a program to its end (killed by its pid after ``timeout`` seconds) and returns it."""
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)


@pytest.fixture
def library(ntsim_host):
    """Runs the board client (the Zarn library's calls in the order of its words) against the
    test's host: ``library("dir", "0x80", "write", "0", "0x5a")``."""
    program = os.environ["BOARD_CLIENT"]

    def run(*words):
        done = run_bounded([program, "open", "0", *words, "close"],
                           env=dict(os.environ, NTSIM_HOST=ntsim_host.socket))
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout

    return run


@pytest.fixture
def socket_folder():
    """A folder of the test's own for sockets, short wherever the build tree stands: a socket's
    path may not be longer than 107 bytes, and the build tree's own folders may be."""
    folder = tempfile.mkdtemp(prefix="ntsim-test-")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)
