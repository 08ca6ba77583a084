"""Names of ports and lines, and assignments, as the package takes them before anything is sent."""

import pytest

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
    ({"D": 1}, ValueError, "is neither a port"),
    ({"A8": 1}, ValueError, "not a line"),
    ({"B": 0x100}, ValueError, "0 to 0xff"),
    ({"B": -1}, ValueError, "0 to 0xff"),
    ({"B3": 2}, ValueError, "0 or 1"),
    ({"B": 1, "B3": 0}, ValueError, "named twice"),
    ({"B3": 1, "b3": 1}, ValueError, "named twice"),
    ({"B": "0x5a"}, TypeError, "a level is an int"),
    ({3: 1}, ValueError, "is neither a port"),
]


@pytest.mark.parametrize("assignments, error, text", BAD)
def test_bad_assignments_are_refused_with_their_name(assignments, error, text):
    with pytest.raises(error, match=text):
        drives(assignments)


def test_releases_merge_lines_of_a_port():
    assert masks(["C4", "A", "C0"]) == [(0, 0xFF), (2, 0x11)]
