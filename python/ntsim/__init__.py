"""The simulated machine's host, spoken to from Python.

``ntsim up`` serves one machine (its slots, its digital I/O boards, the lines outside them) and
the kernel with its drivers to every program on the same socket. This package speaks the host's
socket protocol itself::

    import ntsim

    with ntsim.Host.start(machine="examples/machines/loopback.toml") as host:
        board = host.board(0)
        board.set(B=0x5a)                 # the outside of port B's lines
        assert board.lines()["B1"].level == 1
        with board.record(vcd="trace.vcd") as recording:
            ...                           # a program writes to the board
        print(recording.changes)
    print(host.report)                    # what the drivers left behind

With pytest, the fixtures ``ntsim_host`` and ``board`` (see :mod:`ntsim.pytest_plugin`) give each
test a host of its own.
"""

from .board import Board, BoardInfo, LineKeptWarning, Recording
from .clock import Clock
from .connection import Connection, default_socket
from .errors import Error, HostError, HostGone, ProtocolError, Refused, StartError, UsageError, status_name
from .events import Change, Cycle, Watch
from .host import DebugFollow, Host, Report, find_program
from .lines import Line, Lines, Named
from .programs import InputRefused, Program, Waited, WindowError, Windows
from .schedule import Release, Schedule

__version__ = "1.0.0.1"

__all__ = [
    "Board", "BoardInfo", "Change", "Clock", "Connection", "Cycle", "DebugFollow", "Error", "Host", "HostError",
    "HostGone", "InputRefused",
    "Line", "LineKeptWarning", "Lines", "Named", "Program", "ProtocolError", "Recording", "Refused", "Release", "Report",
    "Schedule", "StartError", "UsageError",
    "Waited", "Watch", "WindowError", "Windows",
    "default_socket", "find_program", "status_name",
]
