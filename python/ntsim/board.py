"""One board of a host's machine, reached from outside: its lines, drives of their outside ends,
watches and recordings."""

from __future__ import annotations

import io
import os
import warnings
from dataclasses import dataclass
from typing import Mapping

from . import vcd, wire
from .connection import Connection
from .errors import HostError
from .events import Change, Cycle, Event, Watch
from .lines import Lines, drives, masks, parse_selection
from .schedule import DRIVE, RESTORE, Schedule, steps_of


class LineKeptWarning(UserWarning):
    """A line that a drive named is an output of the board: it keeps the board's level."""


@dataclass(frozen=True)
class BoardInfo:
    """Where a board sits and how its slot sets it up: ``slot`` is the machine's number (from
    0; the driver's description says ``driver_slot``, one more), ``base`` its I/O base and
    ``irq`` its interrupt from its POS registers, ``enabled`` whether its card is enabled."""

    board: int
    slot: int
    base: int
    irq: int
    enabled: bool

    @property
    def driver_slot(self) -> int:
        """The slot as the driver's description gives it (the machine's number + 1)."""
        return self.slot + 1


def board_infos(connection: Connection) -> list[BoardInfo]:
    """Each board's :class:`BoardInfo`, in the driver's order."""
    reply = connection.request(wire.MessageType.READ_BOARDS, wire.READ_BOARDS.pack(0, 0), wire.MessageType.BOARDS)
    count, _ = wire.fixed(wire.BOARDS, reply)
    return [BoardInfo(board, slot, base, irq, bool(enabled))
            for board, slot, base, irq, enabled, _ in wire.records(wire.BOARD_SETTINGS, reply, count, wire.BOARDS.size)]


class Board:
    """Board ``number`` of ``host``, as the driver numbers them (in slot order from 0).

    Obtained from :meth:`ntsim.Host.board`; each call is one request to the host.
    """

    def __init__(self, host, number: int):
        self.host = host
        self.number = number
        self.held_at: int | None = None

    def __repr__(self):
        return f"<ntsim.Board {self.number} of {self.host.socket}>"

    def lines(self) -> Lines:
        """The board's 24 lines as they stand. Raises :class:`ntsim.HostError` (with
        ``STATUS_NO_SUCH_DEVICE``) for a board that the machine does not have."""
        reply = self.host._connection.request(wire.MessageType.READ_LINES, wire.READ_LINES.pack(self.number, 0),
                                              wire.MessageType.LINES)
        return self._one_board(reply)

    def info(self) -> BoardInfo:
        """The board's slot, I/O base, IRQ and whether its card is enabled."""
        for info in board_infos(self.host._connection):
            if info.board == self.number:
                return info
        raise HostError(0xC000000E, f"no board {self.number}")

    def port(self, port: str | int) -> int:
        """The levels of a port's eight lines as one value (``board.port("B")``)."""
        return self.lines().port(port)

    def _one_board(self, reply: wire.Message) -> Lines:
        count, _ = wire.fixed(wire.LINES, reply)
        boards = wire.board_records(reply.body, count, wire.LINES.size)
        if len(boards) != 1 or boards[0][0] != self.number:
            raise wire.ProtocolError(f"the host answered for board {self.number} with {len(boards)} other records")
        return Lines.from_record(*boards[0])

    def _drive(self, records: list[tuple[int, int, int, int]]) -> Lines:
        body = wire.DRIVE_LINES.pack(self.number, len(records)) + b"".join(
            wire.DRIVE_RECORD.pack(*record) for record in records)
        reply = self.host._connection.request(wire.MessageType.DRIVE_LINES, body, wire.MessageType.LINES)
        return self._one_board(reply)

    def set(self, assignments: Mapping[str | int, int] | None = None, /, **levels: int) -> Lines:
        """Drives the outside end of lines, all together (no bus cycle sees some done and others
        not): ``board.set(B=0x5a)`` a port, ``board.set(A0=1, C3=0)`` lines, or a mapping for
        names that are not keywords (``board.set({1: 0x5a})``). Returns the lines after.

        An input reads what is driven from then on; a line that the board drives keeps the
        board's level, which a :class:`LineKeptWarning` says.
        """
        named = dict(assignments or {})
        named.update(levels)
        if not named:
            raise ValueError("set: name at least one port or line, such as B=0x5a or A0=1")
        planned = drives(named)
        after = self._drive([(port, mask, value, 0) for port, mask, value in planned])
        for port, mask, value in planned:
            for bit in range(8):
                line = after[port * 8 + bit]
                if mask >> bit & 1 and line.source == "board" and line.level != (value >> bit & 1):
                    warnings.warn(f"board{self.number} {line.name} is driven by the board: it stays {line.level}",
                                  LineKeptWarning, stacklevel=2)
        return after

    def wait(self, assignments: Mapping[str | int, int] | None = None, /, *, timeout: float = 2.0,
             **levels: int) -> bool:
        """Waits until the lines hold the levels, all together (``board.wait(A0=1, B=0x5a,
        timeout=1)``): True once they do (at once when they already do), False when ``timeout``
        seconds passed first. No change between the host's look at the lines and its watch of
        them is missed; ``held_at`` is then when they first held (nanoseconds of the host's
        clock)."""
        named = dict(assignments or {})
        named.update(levels)
        if not named:
            raise ValueError("wait: name at least one port or line, such as A0=1")
        planned = drives(named)
        body = wire.WAIT_LINES.pack(self.number, len(planned)) + b"".join(
            wire.DRIVE_RECORD.pack(port, mask, value, 0) for port, mask, value in planned)
        # The wait takes a connection of its own: the host sends nothing else on it, and closing
        # it ends a wait whose time is up.
        with Connection(self.host.socket) as connection:
            connection.settimeout(timeout)
            try:
                reply = connection.request(wire.MessageType.WAIT_LINES, body, wire.MessageType.LINES_HELD)
            except TimeoutError:
                return False
        (self.held_at,) = wire.exactly(wire.LINES_HELD, reply)
        return True

    def pulse(self, assignments: Mapping[str | int, int] | None = None, /, *, seconds: float, wait: bool = True,
              **levels: int) -> Schedule:
        """Drives lines to the levels for ``seconds`` (``board.pulse(A0=0, seconds=0.001)``),
        then gives them back what their outside end did before (its level, or the pull-up). The
        host keeps the time on the machine's clock. Waits until the pulse is over, unless
        ``wait=False``; returns its :class:`ntsim.Schedule`."""
        named = dict(assignments or {})
        named.update(levels)
        if not named:
            raise ValueError("pulse: name at least one port or line, such as A0=0")
        if not seconds > 0:
            raise ValueError(f"pulse: {seconds} s: a pulse lasts more than no time")
        planned = drives(named)
        records = [(0, port, mask, value, DRIVE) for port, mask, value in planned]
        records += [(round(seconds * 1e9), port, mask, value, RESTORE) for port, mask, value in planned]
        return self._play(records, 1, 0, wait)

    def sequence(self, steps, *, end: float | None = None, rounds: int = 1, wait: bool = True) -> Schedule:
        """Has the host play timed drives: ``steps`` are ``(seconds, {"A0": 1, "B": 0x5a})`` (done
        together) and ``(seconds, ntsim.Release("C4"))``, in the order of their times from the
        start of each round. ``rounds`` plays it that many times (0: until the schedule is
        closed), a round lasting ``end`` seconds (needed when it repeats). Waits until every round
        was played, unless ``wait=False``; returns its :class:`ntsim.Schedule`."""
        records = steps_of(steps)
        if rounds < 0:
            raise ValueError(f"sequence: rounds={rounds}: a sequence is played 1 or more times, or 0 (forever)")
        if rounds != 1 and end is None:
            raise ValueError("sequence: a sequence that repeats needs its end")
        period = 0 if end is None else round(end * 1e9)
        if period and period < records[-1][0]:
            raise ValueError(f"sequence: end={end}: the end comes after the last step")
        return self._play(records, rounds, period, wait)

    def _play(self, records, rounds: int, period: int, wait: bool) -> Schedule:
        schedule = Schedule(self.host.socket, self.number, records, rounds, period)
        if wait:
            with schedule:
                schedule.done()
        return schedule

    def release(self, *names: str | int) -> Lines:
        """Lets the outside end of ports or lines (``"B"``, ``"C4"``) go back to the pull-ups;
        every line of the board when none is named. Returns the lines after."""
        selected = masks(names or ("A", "B", "C"))
        return self._drive([(port, mask, 0, 1) for port, mask in selected])

    def watch(self, *names: str, cycles: bool = False, changes: bool = True) -> Watch:
        """A :class:`ntsim.Watch` of this board's line changes (of the lines or ports ``names``
        when given), and of its bus cycles as well with ``cycles=True``. Every change after the
        call returns is in it."""
        wanted = None
        if names:
            wanted = set()
            for name in names:
                port, mask = parse_selection(name)
                wanted.update(f"{'ABC'[port]}{bit}" for bit in range(8) if mask >> bit & 1)
        if wanted is not None and not changes:
            raise ValueError("watch: lines are named, but changes are not watched")
        return Watch(self.host.socket, changes=changes, cycles=cycles, board=self.number, names=wanted)

    def record(self, vcd: str | os.PathLike | None = None) -> "Recording":
        """A :class:`Recording` of this board's line changes and bus cycles, as a context manager:
        everything between its start and its end, as Python objects and, when ``vcd`` names a
        file, as a value change dump written there at the end."""
        return Recording(self.host, self.number, vcd)


class Recording:
    """The line changes and bus cycles of a board (of every board when ``board`` is ``None``)
    from its start to its end. ``events``, ``changes`` and ``cycles`` hold what happened, in
    order; ``boards`` the lines at the start; :meth:`vcd` gives the dump's text."""

    def __init__(self, host, board: int | None = None, vcd_file: str | os.PathLike | None = None,
                 quiet: float = 0.05):
        self.host = host
        self.board = board
        self.vcd_file = vcd_file
        self.quiet = quiet
        self.events: list[Event] = []
        self.lost = 0
        self.start = self.end = 0
        self.boards: list[Lines] = []
        self._watch: Watch | None = None

    def __enter__(self) -> "Recording":
        self._watch = Watch(self.host.socket, changes=True, cycles=True, board=self.board)
        self.start = self._watch.start
        self.boards = [lines for lines in self._watch.boards if self.board is None or lines.board == self.board]
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        """Ends the recording: what the host is still sending of its last moments goes in, and
        the dump is written when a file was named."""
        if self._watch is None:
            return
        # The dump ends when the recording did, as the machine's clock tells it.
        now = self.host.clock.read()[0]
        self._watch.settle(self.quiet)
        self._watch.close()
        self.events = self._watch.take()
        self.lost = self._watch.lost
        self._watch = None
        last = self.events[-1].nanoseconds if self.events else self.start
        self.end = max(now, last)
        if self.vcd_file is not None:
            with open(self.vcd_file, "w", encoding="ascii") as out:
                self.write_vcd(out)

    @property
    def changes(self) -> list[Change]:
        """The line changes alone."""
        return [event for event in self.events if isinstance(event, Change)]

    @property
    def cycles(self) -> list[Cycle]:
        """The bus cycles alone."""
        return [event for event in self.events if isinstance(event, Cycle)]

    def write_vcd(self, out):
        """Writes the recording as a value change dump to ``out`` (a text file)."""
        vcd.dump(out, self.boards, self.start, self.events, self.end,
                 "ntsim: the lines and bus cycles of " +
                 ("each board" if self.board is None else f"board {self.board}"))

    def vcd(self) -> str:
        """The recording as a value change dump's text."""
        out = io.StringIO()
        self.write_vcd(out)
        return out.getvalue()
