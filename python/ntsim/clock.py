"""The machine's clock, as a host keeps it: real time from the host's start, or a virtual clock
that stands still until a test moves it (``Host.start(clock="virtual")``)."""

from __future__ import annotations

import struct

from . import wire
from .connection import Connection
from .errors import UsageError

CLOCK_TIME = struct.Struct("<QIIQ")
# AdvanceClock's span and RunClock's limit, then how long the host waits for the programs at each
# due time (0: the host's own choice).
SPAN = struct.Struct("<QQ")
NOTHING_DUE = 0xFFFFFFFFFFFFFFFF


def _nanoseconds(seconds: float) -> int:
    if seconds < 0:
        raise UsageError(f"{seconds} s: the clock does not go back")
    return round(seconds * 1e9)


def _patience(timeout: float | None) -> int:
    if timeout is None:
        return 0
    if not timeout > 0:
        raise UsageError(f"timeout={timeout}: a program is given more than no time to be idle")
    return max(1, round(timeout * 1e9))


class Clock:
    """The clock of a host (``host.clock``). Times are seconds of the machine's clock.

    On a virtual clock, :meth:`advance` and :meth:`run` move it from due time to due time, and
    everything due in between (window timers' ticks, sleeps, timeouts, timed stimulus) runs, in
    order, before they return: a test sees every consequence at once. On real time they raise
    :class:`ntsim.HostError` (``STATUS_INVALID_DEVICE_REQUEST``).

    Both wait at each due time at most ``timeout`` seconds of real time (30 s unless given) for
    every program to be idle again. A program that is not (a handler that waits on the real
    world) ends the move at that due time with :class:`ntsim.HostError`
    (``STATUS_IO_TIMEOUT``), whose text is the host's: each such program by its process id and
    name, and the time at which the clock stands. Everything due by then has run; the programs
    named catch up once they are idle, and the next move waits for them first.
    """

    def __init__(self, host):
        self._host = host
        self._virtual: bool | None = None

    def _time(self, reply: wire.Message) -> tuple[int, bool, int | None]:
        nanoseconds, kind, _, next_due = wire.exactly(CLOCK_TIME, reply)
        # A host's clock is of one kind for as long as it runs.
        self._virtual = kind == 1
        return nanoseconds, kind == 1, None if next_due == NOTHING_DUE else next_due

    def read(self) -> tuple[int, bool, int | None]:
        """(the time in nanoseconds, whether the clock is virtual, when something falls due next
        in nanoseconds or ``None`` for nothing, always on real time), in one look."""
        return self._time(self._host._connection.request(wire.MessageType.READ_CLOCK, b"",
                                                         wire.MessageType.CLOCK_TIME))

    @property
    def now(self) -> float:
        """The machine's time in seconds."""
        return self.read()[0] / 1e9

    @property
    def virtual(self) -> bool:
        """Whether the clock is virtual (it moves only when told)."""
        return self.read()[1] if self._virtual is None else self._virtual

    @property
    def next_due(self) -> float | None:
        """When something falls due next, in seconds; ``None`` when nothing is (always on real time)."""
        due = self.read()[2]
        return None if due is None else due / 1e9

    def advance(self, seconds: float, *, timeout: float | None = None) -> float:
        """Moves a virtual clock on by ``seconds``, running everything that falls due on the way,
        and returns the time then; ``timeout`` is how long each due time waits for the programs
        to be idle again (seconds of real time; 30 unless given)."""
        span = SPAN.pack(_nanoseconds(seconds), _patience(timeout))
        return self._time(self._host._connection.request(wire.MessageType.ADVANCE_CLOCK, span,
                                                         wire.MessageType.CLOCK_TIME))[0] / 1e9

    def run(self, until: float | None = None, *, timeout: float | None = None,
            real_time: float | None = None) -> float:
        """Moves a virtual clock from due time to due time until nothing is due (or until the
        time ``until``, in seconds of the machine), and returns the time then; ``timeout`` as
        :meth:`advance`'s. A program with a timer of its own is always due again: give ``until``,
        or ``real_time`` (seconds of real time for the whole run, after which it is ended where
        it stands and ``TimeoutError`` raised)."""
        body = SPAN.pack(NOTHING_DUE if until is None else _nanoseconds(until), _patience(timeout))
        # A run takes a connection of its own: closing it ends a run that takes too long.
        with Connection(self._host.socket) as connection:
            connection.settimeout(real_time)
            reply = connection.request(wire.MessageType.RUN_CLOCK, body, wire.MessageType.CLOCK_TIME)
        return self._time(reply)[0] / 1e9

    def __repr__(self):
        return f"<ntsim.Clock of {self._host.socket}>"
