"""Timed drives of a board's outside ends, played by the host on the machine's clock (pulses and
sequences), so that their times hold however busy the test is."""

from __future__ import annotations

import struct
from typing import Iterable, Mapping, Sequence

from . import wire
from .connection import Closing, Connection
from .errors import HostGone
from .lines import drives, masks

SCHEDULE = struct.Struct("<IIIIQ")
STEP = struct.Struct("<QBBBBI")
SCHEDULED = struct.Struct("<Q")
SCHEDULE_DONE = struct.Struct("<QQ")
DRIVE, RELEASE, RESTORE = 0, 1, 2


def _nanoseconds(seconds: float) -> int:
    if seconds < 0:
        raise ValueError(f"{seconds} s: a step's time is 0 or later")
    return round(seconds * 1e9)


class Release:
    """A step that lets lines go back to the pull-ups: ``ntsim.Release("B", "C4")``."""

    def __init__(self, *names: str | int):
        if not names:
            raise ValueError("release: name the ports or lines that it lets go")
        self.names = names

    def __repr__(self):
        return f"Release{self.names!r}"


def steps_of(sequence: Iterable[tuple[float, Mapping | Release]]) -> list[tuple[int, int, int, int, int]]:
    """(at, port, mask, levels, kind) records of ``(seconds, {"A0": 1})`` and
    ``(seconds, Release("B"))`` steps, which come in the order of their times."""
    records = []
    for at, what in sequence:
        time = _nanoseconds(at)
        if records and time < records[-1][0]:
            raise ValueError(f"{at} s: the steps come in the order of their times")
        if isinstance(what, Release):
            records += [(time, port, mask, 0, RELEASE) for port, mask in masks(what.names)]
        else:
            records += [(time, port, mask, levels, DRIVE) for port, mask, levels in drives(what)]
    if not records:
        raise ValueError("a sequence has at least one step")
    return records


class Schedule(Closing):
    """A plan that the host plays (from :meth:`ntsim.Board.pulse` and :meth:`ntsim.Board.sequence`
    with ``wait=False``): ``start`` is when its time 0 was (nanoseconds of the host's clock).
    :meth:`done` waits for its end; :meth:`close` (or the end of a ``with`` block) ends a plan
    that is still playing, no step of it done after."""

    def __init__(self, socket: str, board: int, records: Sequence[tuple], rounds: int, period: int):
        body = SCHEDULE.pack(board, len(records), rounds, 0, period) + b"".join(
            STEP.pack(at, port, mask, levels, kind, 0) for at, port, mask, levels, kind in records)
        self._connection = Connection(socket)
        try:
            reply = self._connection.request(wire.MessageType.SCHEDULE, body, wire.MessageType.SCHEDULED)
            (self.start,) = wire.exactly(SCHEDULED, reply)
        except BaseException:
            self._connection.close()
            raise
        self.last_step: int | None = None
        self.worst_lateness: int | None = None

    def done(self, timeout: float | None = None) -> bool:
        """Waits until every round was played: True then (``last_step`` is when the last step
        was due and ``worst_lateness`` how late the latest came, in nanoseconds), False when
        ``timeout`` seconds passed first."""
        if self.last_step is not None:
            return True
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
        """Ends the plan: no step of it is done after."""
        self._connection.close()
