"""Value change dumps (IEEE 1364 VCD) of boards' lines and bus cycles, as ``ntsim record`` writes them.

Each board is a scope ``boardN`` with its lines A0 to C7 and a scope ``bus`` inside it: the
register's address lines a0 to a3, the data lines d0 to d7 and the strobes rd and wr, high for one
time unit per cycle. Each variable is named after its board (``board0_A0``, ``board0_rd``), and a
line that the machine file names bears its name as well (``board0_A0_motor``). Every variable is one bit wide; the time unit is a microsecond and time 0 is
the start of the dump. An event's time is moved later only where two cycles of a board would
otherwise share a strobe.
"""

from __future__ import annotations

from typing import Iterable, Sequence

from .events import Change, Cycle, Event
from .lines import BITS_PER_PORT, PORTS, Lines

_ADDRESS_LINES = 4
_DATA_LINES = 8
_LINES = len(PORTS) * BITS_PER_PORT


def code(index: int) -> str:
    """The identifier code of a variable: printable characters ``!`` to ``~``, as short as may be."""
    base = ord("~") - ord("!") + 1
    text = ""
    while True:
        text += chr(ord("!") + index % base)
        index //= base
        if not index:
            return text


class _Board:
    def __init__(self, lines: Lines, first: int):
        self.number = lines.board
        self.levels = [line.level for line in lines]
        self.first = first
        self.address = 0
        self.data = 0
        self.strobe_high = False
        self.strobe_is_write = False
        self.strobe_falls = 0


class VcdWriter:
    """Writes a dump to ``out`` (anything with ``write(str)``): the header and the boards'
    levels at ``start`` (nanoseconds of the host's clock) at once, then each event as it is
    given, and the end with :meth:`finish`."""

    def __init__(self, out, boards: Sequence[Lines], start: int, comment: str):
        self._out = out
        self._origin = start
        self._time = 0
        self._boards: list[_Board] = []
        out.write(f"$comment {comment}; time 0 is {start / 1e9:.6f} s of the host's clock $end\n"
                  "$timescale 1 us $end\n")
        index = 0
        for lines in boards:
            board = _Board(lines, index)
            self._boards.append(board)
            # Each name is unique across boards, and bears the machine file's name of its line.
            prefix = f"board{board.number}_"
            out.write(f"$scope module board{board.number} $end\n")
            for line in lines:
                out.write(f"$var wire 1 {code(index)} {prefix}{line.line}{'_' + line.name if line.name else ''} $end\n")
                index += 1
            out.write("$scope module bus $end\n")
            for name in [f"a{a}" for a in range(_ADDRESS_LINES)] + [f"d{d}" for d in range(_DATA_LINES)] + ["rd", "wr"]:
                out.write(f"$var wire 1 {code(index)} {prefix}{name} $end\n")
                index += 1
            out.write("$upscope $end\n$upscope $end\n")
        out.write(f"$enddefinitions $end\n#{self._time}\n$dumpvars\n")
        for board in self._boards:
            for n, level in enumerate(board.levels):
                self._bit(board.first + n, level)
            for other in range(_LINES, _LINES + _ADDRESS_LINES + _DATA_LINES + 2):
                self._bit(board.first + other, 0)
        out.write("$end\n")

    def _microseconds(self, nanoseconds: int) -> int:
        return (nanoseconds - self._origin) // 1000 if nanoseconds > self._origin else 0

    def _find(self, number: int) -> _Board | None:
        return next((board for board in self._boards if board.number == number), None)

    def _advance(self, time: int):
        if time > self._time:
            self._time = time
            self._out.write(f"#{time}\n")

    def _bit(self, index: int, value: int):
        self._out.write(f"{1 if value else 0}{code(index)}\n")

    def _end_strobes_until(self, time: int | None):
        while True:
            due = [board for board in self._boards
                   if board.strobe_high and (time is None or board.strobe_falls <= time)]
            if not due:
                return
            first = min(due, key=lambda board: board.strobe_falls)
            self._advance(first.strobe_falls)
            first.strobe_high = False
            self._bit(first.first + _LINES + _ADDRESS_LINES + _DATA_LINES + (1 if first.strobe_is_write else 0), 0)

    def event(self, event: Event):
        """One event, in the order they happened; those of a board not in the dump are left out."""
        board = self._find(event.board)
        if board is None:
            return
        time = max(self._microseconds(event.nanoseconds), self._time)
        if isinstance(event, Change):
            self._end_strobes_until(time)
            self._advance(time)
            index = PORTS.index(event.port) * BITS_PER_PORT + event.bit
            board.levels[index] = 1 if event.after else 0
            self._bit(board.first + index, board.levels[index])
            return
        # The strobe of the board's last cycle must be seen low before it rises again.
        if board.strobe_high:
            time = max(time, board.strobe_falls + 1)
        self._end_strobes_until(time)
        self._advance(time)
        index = board.first + _LINES
        for a in range(_ADDRESS_LINES):
            if ((event.offset ^ board.address) >> a) & 1:
                self._bit(index + a, (event.offset >> a) & 1)
        index += _ADDRESS_LINES
        for d in range(_DATA_LINES):
            if ((event.value ^ board.data) >> d) & 1:
                self._bit(index + d, (event.value >> d) & 1)
        index += _DATA_LINES
        board.address = event.offset & ((1 << _ADDRESS_LINES) - 1)
        board.data = event.value
        self._bit(index + (1 if event.write else 0), 1)
        board.strobe_high = True
        board.strobe_is_write = event.write
        board.strobe_falls = time + 1

    def finish(self, nanoseconds: int):
        """Ends the last strobes and marks the end of the dump at ``nanoseconds``."""
        self._end_strobes_until(None)
        end = max(self._microseconds(nanoseconds), self._time)
        if end == self._time:
            end += 1  # a viewer shows the last values for a while, not for no time at all
        self._advance(end)


def dump(out, boards: Sequence[Lines], start: int, events: Iterable[Event], end: int, comment: str):
    """A whole dump of ``events`` on ``boards`` from ``start`` to ``end``."""
    writer = VcdWriter(out, boards, start, comment)
    for event in events:
        writer.event(event)
    writer.finish(end)


__all__ = ["VcdWriter", "dump", "code", "Change", "Cycle"]
