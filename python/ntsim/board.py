"""One board of a host's machine, reached from outside: its lines, drives of their outside ends,
watches and recordings."""

from __future__ import annotations

import contextlib
import io
import os
import warnings
from dataclasses import dataclass
from typing import Mapping

from . import vcd, wire
from .connection import Connection
from .errors import HostError, UsageError
from .events import Change, Cycle, Event, Watch
from .lines import Lines, Naming, drives, line_name, line_text, masks
from .schedule import DRIVE, RESTORE, Schedule, steps_of


class LineKeptWarning(UserWarning):
    """A line that a drive named keeps its level: the board drives it (itself, or through the
    loopback cable), or two outputs that the cable ties fight over it."""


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


@contextlib.contextmanager
def _said_by(command: str):
    # What is wrong with a call's words is said as ntsim's commands say it, after the call's name.
    try:
        yield
    except UsageError as error:
        raise type(error)(f"{command}: {error}") from None


def _named(assignments, levels: dict, example: str) -> dict:
    named = dict(assignments or {})
    named.update(levels)
    if not named:
        raise UsageError(f"name at least one port or line, such as {example}")
    return named


class Board:
    """Board ``number`` of ``host``, as the driver numbers them (in slot order from 0); without a
    number, board 0 unless the names that a call uses are of another board (a name takes its call
    to the board whose name it is, as with ntsim's commands without ``--board``).

    Obtained from :meth:`ntsim.Host.board`; each call is one request to the host. Wherever a call
    takes a port or a line it takes the name that the machine file gives it: ``set(motor=1)``
    for ``set(A0=1)``.
    """

    def __init__(self, host, number: int | None = None):
        self.host = host
        self._given = number
        self.held_at: int | None = None

    @property
    def number(self) -> int:
        """The board's number: the one given, else 0 (a call with names of another board goes there)."""
        return 0 if self._given is None else self._given

    def __repr__(self):
        return f"<ntsim.Board {self.number} of {self.host.socket}>"

    def _naming(self) -> Naming:
        return Naming(self.host.names, self._given)

    def lines(self) -> Lines:
        """The board's 24 lines as they stand. Raises :class:`ntsim.HostError` (with
        ``STATUS_NO_SUCH_DEVICE``) for a board that the machine does not have."""
        return self._lines_of(self.number)

    def _lines_of(self, number: int) -> Lines:
        reply = self.host._connection.request(wire.MessageType.READ_LINES, wire.READ_LINES.pack(number, 0),
                                              wire.MessageType.LINES)
        return self._one_board(number, reply)

    def info(self) -> BoardInfo:
        """The board's slot, I/O base, IRQ and whether its card is enabled."""
        for info in board_infos(self.host._connection):
            if info.board == self.number:
                return info
        raise HostError(0xC000000E, f"no board {self.number}")

    def port(self, port: str | int) -> int:
        """The levels of a port's eight lines as one value (``board.port("B")``, or by its name)."""
        return self.lines().port(port)

    def _one_board(self, number: int, reply: wire.Message) -> Lines:
        count, _ = wire.fixed(wire.LINES, reply)
        boards = wire.board_records(reply.body, count, wire.LINES.size)
        if len(boards) != 1 or boards[0][0] != number:
            raise wire.ProtocolError(f"the host answered for board {number} with {len(boards)} other records")
        return Lines.from_record(*boards[0], self.host.names())

    def _drive(self, number: int, records: list[tuple[int, int, int, int]]) -> Lines:
        body = wire.DRIVE_LINES.pack(number, len(records)) + b"".join(
            wire.DRIVE_RECORD.pack(*record) for record in records)
        reply = self.host._connection.request(wire.MessageType.DRIVE_LINES, body, wire.MessageType.LINES)
        return self._one_board(number, reply)

    def set(self, assignments: Mapping[str | int, int] | None = None, /, **levels: int) -> Lines:
        """Drives the outside end of lines, all together (no bus cycle sees some done and others
        not): ``board.set(B=0x5a)`` a port, ``board.set(A0=1, C3=0)`` lines, ``board.set(motor=1)``
        a named line, or a mapping for names that are not keywords (``board.set({1: 0x5a})``).
        Returns the lines after. :class:`ntsim.UsageError` for a word that is no port, line or
        name of the board, or a value that it does not take.

        An input reads what is driven from then on; a line that the board drives, itself or
        through the loopback cable, or that two outputs tied by the cable fight over, keeps its
        level, which a :class:`LineKeptWarning` says.
        """
        with _said_by("set"):
            naming = self._naming()
            planned = drives(_named(assignments, levels, "B=0x5a or A0=1"), naming)
        after = self._drive(naming.board, [(port, mask, value, 0) for port, mask, value in planned])
        for port, mask, _ in planned:
            for bit in range(8):
                line = after[port * 8 + bit]
                if not mask >> bit & 1:
                    continue
                shown = line_text(after.names, after.board, port, bit)
                if line.contended:
                    said = "is fought over by two outputs that the loopback cable ties"
                elif line.source == "board":
                    said = "is driven by the board"
                elif line.source == "loopback":
                    said = "is held by the loopback cable, which the board drives"
                else:
                    continue
                warnings.warn(f"{shown} {said}: it stays {line.level}", LineKeptWarning, stacklevel=2)
        return after

    def wait(self, assignments: Mapping[str | int, int] | None = None, /, *, timeout: float = 2.0,
             **levels: int) -> bool:
        """Waits until the lines hold the levels, all together (``board.wait(A0=1, B=0x5a,
        timeout=1)``): True once they do (at once when they already do), False when ``timeout``
        seconds passed first: of the machine's time on a virtual clock, which only an advance
        moves (as ``ntsim wait --timeout`` counts it). No change between the host's look at the
        lines and its watch of them is missed; ``held_at`` is then when they first held
        (nanoseconds of the host's clock)."""
        with _said_by("wait"):
            naming = self._naming()
            planned = drives(_named(assignments, levels, "A0=1"), naming)
        body = wire.WAIT_LINES.pack(naming.board, len(planned)) + b"".join(
            wire.DRIVE_RECORD.pack(port, mask, value, 0) for port, mask, value in planned)
        # The wait takes a connection of its own: the host sends nothing else on it, and closing
        # it ends a wait whose time is up.
        give_up = None
        if self.host.clock.virtual:
            began = self.host.clock.read()[0]
            give_up = lambda: self.host.clock.read()[0] - began >= round(timeout * 1e9)
        with Connection(self.host.socket) as connection:
            connection.settimeout(None if give_up else timeout)
            try:
                reply = connection.request(wire.MessageType.WAIT_LINES, body, wire.MessageType.LINES_HELD, give_up)
            except TimeoutError:
                return False
        (self.held_at,) = wire.exactly(wire.LINES_HELD, reply)
        return True

    def pulse(self, assignments: Mapping[str | int, int] | None = None, /, *, seconds: float,
              wait: bool | None = None, **levels: int) -> Schedule:
        """Drives lines to the levels for ``seconds`` (``board.pulse(A0=0, seconds=0.001)``),
        then gives them back what their outside end did before (its level, or the pull-up). The
        host keeps the time on the machine's clock. Returns its :class:`ntsim.Schedule`.

        On real time the call returns once the pulse is over. On a virtual clock, where only an
        advance plays it, it returns once the host has it (and has done its first edge), as
        ``ntsim pulse`` does: ``board.pulse(B0=0, seconds=0.01); clock.advance(0.02)``.
        ``wait=True`` waits until it was played on either clock (on a virtual one, for an
        advance from elsewhere); ``wait=False`` returns at once with a schedule that its
        :meth:`~ntsim.Schedule.close` ends."""
        with _said_by("pulse"):
            named = _named(assignments, levels, "A0=0")
            if not seconds > 0:
                raise UsageError(f"{seconds} s: a pulse lasts more than no time")
            naming = self._naming()
            planned = drives(named, naming)
        records = [(0, port, mask, value, DRIVE) for port, mask, value in planned]
        records += [(round(seconds * 1e9), port, mask, value, RESTORE) for port, mask, value in planned]
        return self._play(naming.board, records, 1, 0, wait)

    def sequence(self, steps, *, end: float | None = None, rounds: int = 1, wait: bool | None = None) -> Schedule:
        """Has the host play timed drives: ``steps`` are ``(seconds, {"A0": 1, "B": 0x5a})`` (done
        together) and ``(seconds, ntsim.Release("C4"))``, in the order of their times from the
        start of each round. ``rounds`` plays it that many times (0: until the schedule is
        closed), a round lasting ``end`` seconds (needed when it repeats). Returns its
        :class:`ntsim.Schedule`; ``wait`` as :meth:`pulse`'s: on real time the call returns once
        every round was played, on a virtual clock once the host has the plan. A plan played
        until it is closed is waited for unless ``wait=False``."""
        with _said_by("sequence"):
            naming = self._naming()
            records = steps_of(steps, naming)
            if rounds < 0:
                raise UsageError(f"rounds={rounds}: a sequence is played 1 or more times, or 0 (forever)")
            if rounds != 1 and end is None:
                raise UsageError("a sequence that repeats needs its end")
            period = 0 if end is None else round(end * 1e9)
            if period and period < records[-1][0]:
                raise UsageError(f"end={end}: the end comes after the last step")
        return self._play(naming.board, records, rounds, period, wait)

    def _play(self, number: int, records, rounds: int, period: int, wait: bool | None) -> Schedule:
        if wait is None:
            wait = rounds == 0 or not self.host.clock.virtual
            if not wait:
                return Schedule.given_to_host(self.host._connection, number, records, rounds, period)
        schedule = Schedule(self.host.socket, number, records, rounds, period)
        if wait:
            with schedule:
                schedule.done()
        return schedule

    def release(self, *names: str | int) -> Lines:
        """Lets the outside end of ports or lines (``"B"``, ``"C4"``, or their names) go back to
        the pull-ups; every line of the board when none is named. Returns the lines after."""
        with _said_by("release"):
            naming = self._naming()
            selected = masks(names or ("A", "B", "C"), naming)
        return self._drive(naming.board, [(port, mask, 0, 1) for port, mask in selected])

    def watch(self, *names: str, cycles: bool = False, changes: bool = True) -> Watch:
        """A :class:`ntsim.Watch` of this board's line changes (of the lines or ports ``names``,
        or their names, when given), and of its bus cycles as well with ``cycles=True``. Every
        change after the call returns is in it."""
        wanted = None
        with _said_by("watch"):
            naming = self._naming()
            if names:
                wanted = set()
                for name in names:
                    chosen = naming.select(name)
                    wanted.update(line_name(chosen.port, bit) for bit in range(8) if chosen.mask >> bit & 1)
            if wanted is not None and not changes:
                raise UsageError("lines are named, but changes are not watched")
        return Watch(self.host.socket, changes=changes, cycles=cycles, board=naming.board, lines=wanted)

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
