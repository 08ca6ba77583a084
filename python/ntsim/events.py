"""What a watch of the machine hears: changes of lines and bus cycles, as they happen.

A :class:`Watch` has a connection of its own (after a watch began, the host sends on it alone)
and a thread that reads it at once, so that the host, which never waits for a watcher, drops
nothing while the test is busy elsewhere.
"""

from __future__ import annotations

import collections
import threading
import time as time_module
from dataclasses import dataclass
from typing import Callable, Iterator, Sequence

from . import wire
from .connection import Closing, Connection
from .errors import HostGone
from .lines import SOURCES, Lines, Named, line_name, name_of, read_names


@dataclass(frozen=True)
class Change:
    """A line's level changed: at ``nanoseconds`` of the host's clock, on ``board``, the line
    ``line`` (``"A3"``: port ``port``, bit ``bit``) went from ``before`` to ``after`` (``from``
    and ``to`` of ``ntsim watch --json``), set by ``source``; ``contended`` when two of the
    board's outputs that the loopback cable ties fight over it. ``name`` and ``port_name`` are
    the machine file's names for the line and for its port, ``None`` where it gives none."""

    nanoseconds: int
    board: int
    line: str
    before: int
    after: int
    source: str
    contended: bool = False
    name: str | None = None
    port_name: str | None = None

    @property
    def seconds(self) -> float:
        """The time in seconds of the host's clock."""
        return self.nanoseconds / 1e9

    @property
    def port(self) -> str:
        """The line's port letter."""
        return self.line[0]

    @property
    def bit(self) -> int:
        """The line's bit in its port."""
        return int(self.line[1])

    def as_json(self) -> dict:
        """The object that ``ntsim watch --json`` prints for the change (``time`` in seconds,
        ``from`` and ``to``, ``portName``)."""
        return {"time": self.seconds, "board": self.board, "line": self.line, "port": self.port, "bit": self.bit,
                "from": self.before, "to": self.after, "source": self.source, "contended": self.contended,
                "name": self.name, "portName": self.port_name}

    def __str__(self):
        """As ``ntsim watch`` prints it: ``"12.345 board0 A3 (motor) 0->1 board"``."""
        milliseconds = self.nanoseconds // 1_000_000
        name = self.name or self.port_name
        return f"{milliseconds // 1000}.{milliseconds % 1000:03d} board{self.board} {self.line}" \
               f"{f' ({name})' if name else ''} " \
               f"{self.before}->{self.after} {self.source}{', fought over' if self.contended else ''}"


@dataclass(frozen=True)
class Cycle:
    """A bus cycle of the board's registers: at ``nanoseconds``, ``board``'s register at
    ``offset`` from its base was read or written (``write``) with ``value``."""

    nanoseconds: int
    board: int
    offset: int
    value: int
    write: bool

    @property
    def seconds(self) -> float:
        """The time in seconds of the host's clock."""
        return self.nanoseconds / 1e9

    def __str__(self):
        milliseconds = self.nanoseconds // 1_000_000
        kind = "write" if self.write else "read"
        return f"{milliseconds // 1000}.{milliseconds % 1000:03d} board{self.board} {kind} " \
               f"+{self.offset} {self.value:#04x}"


Event = Change | Cycle


def _event(record: tuple, names: Sequence[Named]) -> Event:
    nanoseconds, board, kind, port, bit, before, after, source, offset, value, write, contended = record
    if kind == 1 and port < 3 and bit < 8 and before <= 1 and after <= 1 and source < len(SOURCES) and contended <= 1:
        return Change(nanoseconds, board, line_name(port, bit), before, after, SOURCES[source], bool(contended),
                      name_of(names, board, port, 1 << bit), name_of(names, board, port, 0xFF))
    if kind == 2 and write <= 1:
        return Cycle(nanoseconds, board, offset, value, bool(write))
    raise wire.ProtocolError(f"an event record that this version does not know: {record}")


class Watch(Closing):
    """The events of a host from the moment the watch began.

    ``start`` is that moment (nanoseconds of the host's clock) and ``boards`` every board's
    lines then; applied in order, the events end where the boards are. Iterating yields the
    events as they come, of the boards ``board`` names (every board when ``None``), and ends
    when the watch is closed or the host stops; ``lines`` (such as ``{"A0", "C7"}``) keeps the
    changes of those lines alone. ``lost`` counts events that the host dropped; with ``keep``,
    only the last ``keep`` events not yet taken are kept. Use it as a context manager, or
    :meth:`close` it.
    """

    def __init__(self, path: str, changes: bool = True, cycles: bool = False, board: int | None = None,
                 lines: set[str] | None = None, keep: int | None = None):
        what = (wire.WATCH_CHANGES if changes else 0) | (wire.WATCH_CYCLES if cycles else 0)
        if not what:
            raise ValueError("a watch of neither changes nor cycles hears nothing")
        self._board = board
        self._lines = lines
        self._connection = Connection(path)
        try:
            # The names come before the watch begins: after it, the host alone sends.
            self.names = read_names(self._connection)
            reply = self._connection.request(wire.MessageType.WATCH, wire.WATCH.pack(what, 0),
                                             wire.MessageType.WATCHING)
            self.start, count, _ = wire.fixed(wire.WATCHING, reply)
            self.boards = [Lines.from_record(b, slot, records, self.names)
                           for b, slot, records in wire.board_records(reply.body, count, wire.WATCHING.size)]
        except BaseException:
            self._connection.close()
            raise
        self.lost = 0
        self._events: collections.deque[Event] = collections.deque(maxlen=keep)
        self._arrived = threading.Condition()
        self._ended = False
        self._why = ""
        self._last_arrival = time_module.monotonic()
        self._reader = threading.Thread(target=self._read, name="ntsim watch", daemon=True)
        self._reader.start()

    def _wanted(self, event: Event) -> bool:
        if self._board is not None and event.board != self._board:
            return False
        return self._lines is None or (isinstance(event, Change) and event.line in self._lines)

    def _read(self):
        why = "the host ended the connection without a goodbye: it died"
        try:
            while True:
                message = self._connection.receive()
                if message is None:
                    break
                if message.type == wire.MessageType.GOODBYE:
                    why = "the host stopped"
                    break
                if message.type != wire.MessageType.EVENTS:
                    why = f"the host sent message type {message.type:#06x} on a watch"
                    break
                count, lost = wire.fixed(wire.EVENTS, message)
                records = wire.records(wire.EVENT_RECORD, message, count, wire.EVENTS.size)
                events = [_event(record, self.names) for record in records]
                with self._arrived:
                    self.lost += lost
                    self._events.extend(event for event in events if self._wanted(event))
                    self._last_arrival = time_module.monotonic()
                    self._arrived.notify_all()
        except (OSError, HostGone, wire.ProtocolError) as error:
            why = str(error)
        with self._arrived:
            self._ended = True
            self._why = why if not self._closing else "closed"
            self._arrived.notify_all()

    _closing = False

    @property
    def ended(self) -> bool:
        """Whether no more events will come (the host stopped, or the watch was closed)."""
        return self._ended

    @property
    def why(self) -> str:
        """Why the watch ended: ``"the host stopped"`` (it said goodbye, after the last events),
        ``"closed"``, or what else ended it (a host that died); empty while it goes on."""
        return self._why

    def get(self, timeout: float | None = None) -> Event | None:
        """The next event; ``None`` when none came within ``timeout`` seconds (``None``: wait for
        as long as it takes) or the watch ended."""
        deadline = None if timeout is None else time_module.monotonic() + timeout
        with self._arrived:
            while not self._events and not self._ended:
                left = None if deadline is None else deadline - time_module.monotonic()
                if left is not None and left <= 0:
                    return None
                self._arrived.wait(left)
            return self._events.popleft() if self._events else None

    def take(self) -> list[Event]:
        """The events that have come and were not yet taken, without waiting."""
        with self._arrived:
            taken = list(self._events)
            self._events.clear()
            return taken

    def until(self, predicate: Callable[[Event], bool], timeout: float) -> Event | None:
        """Takes events until one for which ``predicate`` holds, and returns it; ``None`` when
        none did within ``timeout`` seconds."""
        deadline = time_module.monotonic() + timeout
        while True:
            event = self.get(max(0.0, deadline - time_module.monotonic()))
            if event is None:
                return None
            if predicate(event):
                return event

    def settle(self, quiet: float = 0.05, limit: float = 1.0):
        """Waits until no event has come for ``quiet`` seconds (at most ``limit`` seconds), so
        that what the host was still sending is in."""
        began = time_module.monotonic()
        deadline = began + limit
        with self._arrived:
            while not self._ended:
                now = time_module.monotonic()
                last = max(self._last_arrival, began)
                if now >= deadline or now - last >= quiet:
                    return
                self._arrived.wait(min(deadline - now, quiet - (now - last)))

    def __iter__(self) -> Iterator[Event]:
        while True:
            event = self.get()
            if event is None:
                return
            yield event

    def close(self):
        """Ends the watch: its connection closes and iteration stops."""
        self._closing = True
        self._connection.shutdown()
        self._reader.join(5)
        self._connection.close()
