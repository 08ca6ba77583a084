"""Timed drives of a board's outside ends, played by the host on the machine's clock (pulses and
sequences), so that their times hold however busy the test is."""

from __future__ import annotations

import struct
from typing import Iterable, Mapping, Sequence

from . import wire
from .connection import Closing, Connection
from .errors import Error, HostGone, UsageError
from .lines import Naming, drives, masks

SCHEDULE = struct.Struct("<IIIIQ")
STEP = struct.Struct("<QBBBBI")
SCHEDULED = struct.Struct("<Q")
SCHEDULE_DONE = struct.Struct("<QQ")
DRIVE, RELEASE, RESTORE = 0, 1, 2
KEPT = 1


def _nanoseconds(seconds: float) -> int:
    if seconds < 0:
        raise UsageError(f"{seconds} s: a step's time is 0 or later")
    return round(seconds * 1e9)


class Release:
    """A step that lets lines go back to the pull-ups: ``ntsim.Release("B", "C4", "motor")``."""

    def __init__(self, *names: str | int):
        if not names:
            raise UsageError("release: name the ports or lines that it lets go")
        self.names = names

    def __repr__(self):
        return f"Release{self.names!r}"


def steps_of(sequence: Iterable[tuple[float, Mapping | Release]],
             naming: Naming | None = None) -> list[tuple[int, int, int, int, int]]:
    """(at, port, mask, levels, kind) records of ``(seconds, {"A0": 1})`` and
    ``(seconds, Release("B"))`` steps, which come in the order of their times; the names of
    every step are of ``naming``'s one board."""
    naming = naming or Naming()
    records = []
    for at, what in sequence:
        time = _nanoseconds(at)
        if records and time < records[-1][0]:
            raise UsageError(f"{at} s: the steps come in the order of their times")
        if isinstance(what, Release):
            records += [(time, port, mask, 0, RELEASE) for port, mask in masks(what.names, naming)]
        else:
            records += [(time, port, mask, levels, DRIVE) for port, mask, levels in drives(what, naming)]
    if not records:
        raise UsageError("a sequence has at least one step")
    return records


def _body(board: int, records: Sequence[tuple], rounds: int, flags: int, period: int) -> bytes:
    return SCHEDULE.pack(board, len(records), rounds, flags, period) + b"".join(
        STEP.pack(at, port, mask, levels, kind, 0) for at, port, mask, levels, kind in records)


class Schedule(Closing):
    """A plan that the host plays (from :meth:`ntsim.Board.pulse` and :meth:`ntsim.Board.sequence`):
    ``start`` is when its time 0 was (nanoseconds of the host's clock). :meth:`done` waits for
    its end; :meth:`close` (or the end of a ``with`` block) ends a plan that is still playing,
    no step of it done after.

    A plan that the host keeps (``kept``: the default on a virtual clock) is the host's: it is
    played on by the advances that reach its steps, until its last round or the host's stop; no
    word of its end comes, and :meth:`close` leaves it be.
    """

    def __init__(self, socket: str, board: int, records: Sequence[tuple], rounds: int, period: int):
        self.kept = False
        self._connection = Connection(socket)
        try:
            reply = self._connection.request(wire.MessageType.SCHEDULE, _body(board, records, rounds, 0, period),
                                             wire.MessageType.SCHEDULED)
            (self.start,) = wire.exactly(SCHEDULED, reply)
        except BaseException:
            self._connection.close()
            raise
        self.last_step: int | None = None
        self.worst_lateness: int | None = None

    @classmethod
    def given_to_host(cls, connection: Connection, board: int, records: Sequence[tuple], rounds: int,
             period: int) -> "Schedule":
        """Hands the plan to the host on ``connection``, which stays free for other requests:
        the answer comes once the steps due at the plan's start were done."""
        reply = connection.request(wire.MessageType.SCHEDULE, _body(board, records, rounds, KEPT, period),
                                   wire.MessageType.SCHEDULED)
        schedule = cls.__new__(cls)
        schedule.kept = True
        schedule._connection = None
        (schedule.start,) = wire.exactly(SCHEDULED, reply)
        schedule.last_step = schedule.worst_lateness = None
        return schedule

    def done(self, timeout: float | None = None) -> bool:
        """Waits until every round was played: True then (``last_step`` is when the last step
        was due and ``worst_lateness`` how late the latest came, in nanoseconds), False when
        ``timeout`` seconds passed first. A kept plan sends no word of its end:
        :class:`ntsim.Error` says so."""
        if self.last_step is not None:
            return True
        if self._connection is None:
            raise Error("a plan that the host keeps sends no word of its end: wait=True waits for it to be played")
        self._connection.settimeout(timeout)
        try:
            message = self._connection.receive()
        except TimeoutError:
            return False
        if message is None or message.type == wire.MessageType.GOODBYE:
            raise HostGone("the host ended the plan before it was played")
        if message.type != wire.MessageType.SCHEDULE_DONE:
            raise wire.ProtocolError(f"the host sent message type {message.type:#06x} in a plan")
        self.last_step, self.worst_lateness = wire.exactly(SCHEDULE_DONE, message)
        return True

    def close(self):
        """Ends the plan: no step of it is done after (a kept plan is the host's, and goes on)."""
        if self._connection is not None:
            self._connection.close()
