"""Names of ports and lines, and assignments, as the package takes them before anything is sent."""

import pytest

from ntsim import UsageError
from ntsim.lines import drives, masks

DRIVES = [
    ({"B": 0x5A}, [(1, 0xFF, 0x5A)]),
    ({"b": 0}, [(1, 0xFF, 0)]),
    ({2: 0x80}, [(2, 0xFF, 0x80)]),
    ({"A0": 1, "A7": 1, "C3": 0}, [(0, 0x81, 0x81), (2, 0x08, 0)]),
    ({"A": 0xF0, "B2": True}, [(0, 0xFF, 0xF0), (1, 0x04, 0x04)]),
]


@pytest.mark.parametrize("assignments, expected", DRIVES)
def test_assignments_become_one_drive_per_port(assignments, expected):
    assert drives(assignments) == expected


BAD = [
    ({"D": 1}, UsageError, "D=1: D: no such port (ports are A, B, C or 0, 1, 2)"),
    ({"A8": 1}, UsageError, "A8=1: A8: no such line (port A has bits 0 to 7)"),
    ({"motor": 1}, UsageError, "motor=1: motor: no such port, line or name (ports are A, B, C"),
    ({"B": 0x100}, UsageError, "B=256: a port takes a value from 0 to 255 (0xff)"),
    ({"B": -1}, UsageError, "B=-1: a port takes a value from 0 to 255"),
    ({"B3": 2}, UsageError, "B3=2: a line takes 0 or 1"),
    ({"B": 1, "B3": 0}, UsageError, "B3=0: names a line that an earlier word of the command names too"),
    ({"B3": 1, "b3": 1}, UsageError, "b3=1: names a line that an earlier"),
    ({"B": "0x5a"}, TypeError, "B='0x5a': a level is an int"),
    ({3: 1}, UsageError, "3=1: 3: no such port"),
]


@pytest.mark.parametrize("assignments, error, text", BAD)
def test_bad_assignments_are_refused_with_their_name(assignments, error, text):
    with pytest.raises(error) as raised:
        drives(assignments)
    assert str(raised.value).startswith(text)


def test_releases_merge_lines_of_a_port():
    assert masks(["C4", "A", "C0"]) == [(0, 0xFF), (2, 0x11)]
