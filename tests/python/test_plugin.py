"""The pytest plugin as a user's test suite meets it: loaded by its entry point, a host per test
on the machine of a marker or a parameter, and a failure's report with the host's side of it."""

import shutil

from conftest import machine

SUITE = '''
import os
import pytest

@pytest.mark.machine("loopback.toml")
def test_marker_path_is_from_the_test_file(board):
    board.set(A=0x5a)
    assert board.port("B") == 0x5a

@pytest.mark.machine(text=open(os.path.join(os.path.dirname(__file__), "loopback.toml")).read())
def test_marker_text(board):
    assert board.set(A=0).port("B") == 0

@pytest.mark.parametrize("ntsim_host", ["two-boards.toml", "loopback.toml"], indirect=True)
def test_parameter(ntsim_host):
    assert len(ntsim_host.boards()) in (1, 2)

def test_each_test_has_a_fresh_host(board):
    assert board.port("A") == 0xff
    board.set(A=0)

def test_each_test_has_a_fresh_host_too(board):
    assert board.port("A") == 0xff
    board.set(A=0)

def test_that_fails(board):
    board.set(B3=0)
    assert board.port("B") == 0xff

def test_that_fails_once_its_host_is_gone(ntsim_host):
    ntsim_host.stop()
    assert False, "after the stop"
'''


def test_the_plugin_gives_hosts_and_reports_a_failure_with_the_hosts_side(pytester):
    shutil.copy(machine("loopback.toml"), pytester.path / "loopback.toml")
    shutil.copy(machine("two-boards.toml"), pytester.path / "two-boards.toml")
    pytester.makepyfile(test_suite=SUITE)
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=6, failed=2)
    result.stdout.fnmatch_lines([
        "*test_that_fails*",
        "*- ntsim debug output -*",
        "DriverEntery()",
        "*- ntsim last events -*",
        "* board0 B3 1->0 outside",
    ])
    # A host that went away leaves the failure its own report, and pytest its run.
    result.stdout.fnmatch_lines(["*test_that_fails_once_its_host_is_gone*", "*the host could not be asked: *"])
    assert "INTERNALERROR" not in result.stdout.str()
    # The hosts are gone with their folders.
    assert "ntsim up" not in result.stdout.str()


LEAVES_ITS_LINK = '''
import pytest

MACHINE = """
[[slot]]
number = 0
pos = [0x51, 0x03, 0x00, 0x00]

[faults]
IoDeleteSymbolicLink = 1
"""

@pytest.mark.machine(text=MACHINE)
def test_whose_driver_leaves_its_alias(board):
    assert board.port("A") == 0xff
'''


def test_a_test_whose_drivers_leave_something_behind_fails_with_the_report(pytester):
    pytester.makepyfile(test_leftover=LEAVES_ITS_LINK)
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=1, errors=1)
    result.stdout.fnmatch_lines(["*the host stopped with status 4:*", "unload: left behind: *"])
