"""A board's 24 lines: how they are named, and how they stand.

A port is ``"A"``, ``"B"``, ``"C"`` (either case) or 0, 1, 2; a line is a port letter and a bit,
``"B3"``. Port A's bit 0 is the first of the 24. Where the machine file names lines and ports
(``names = { A0 = "motor", B = "sensors" }``), a name stands for what it names, matched exactly,
case and all; a port or a line is read as such before any name is looked up. The words of what
is wrong are those of ntsim's commands.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Callable, Iterator, Mapping, Sequence

from . import wire
from .errors import UsageError

PORTS = ("A", "B", "C")
BITS_PER_PORT = 8
SOURCES = ("board", "outside", "pull-up", "loopback")
DIRECTIONS = ("input", "output", "bidirectional")
SIGNALS = (None, "STBA", "IBFA", "OBFA", "ACKA", "INTRA", "STBB", "IBFB", "OBFB", "ACKB", "INTRB")


def line_name(port: int, bit: int) -> str:
    """``"B3"`` for port 1, bit 3."""
    return f"{PORTS[port]}{bit}"


def _written(port: int, mask: int) -> str:
    return PORTS[port] if mask == 0xFF else line_name(port, mask.bit_length() - 1)


@dataclass(frozen=True)
class Named:
    """A name that the machine file gives a line (``mask`` one bit) or a whole port (``mask``
    0xff) of ``board``."""

    board: int
    port: int
    mask: int
    name: str


def read_names(connection) -> tuple[Named, ...]:
    """Every name that the machine file of the host on ``connection`` gives (ReadNames)."""
    reply = connection.request(wire.MessageType.READ_NAMES, wire.READ_NAMES.pack(wire.ALL_BOARDS, 0),
                               wire.MessageType.NAMES)
    count, _ = wire.fixed(wire.NAMES, reply)
    names = []
    for board, port, mask, length, text in wire.records(wire.NAME_RECORD, reply, count, wire.NAMES.size):
        if port >= len(PORTS) or not 1 <= length <= len(text) or (mask != 0xFF and mask & (mask - 1)) or not mask:
            raise wire.ProtocolError(f"a name record that this version does not know: {(board, port, mask, length)}")
        names.append(Named(board, port, mask, text[:length].decode("utf-8", errors="replace")))
    return tuple(names)


def name_of(names: Sequence[Named], board: int, port: int, mask: int) -> str | None:
    """The name that the machine file gives exactly these lines of ``board``, or ``None``."""
    for named in names:
        if (named.board, named.port, named.mask) == (board, port, mask):
            return named.name
    return None


def line_text(names: Sequence[Named], board: int, port: int, bit: int) -> str:
    """A line as every command shows it, with its name (its own, else its port's):
    ``"board0 A3 (motor)"``."""
    name = name_of(names, board, port, 1 << bit) or name_of(names, board, port, 0xFF)
    return f"board{board} {line_name(port, bit)}" + (f" ({name})" if name else "")


def parse_port(port: str | int) -> int | None:
    """The number (0 to 2) of a port given as a letter (either case) or a number; ``None`` for
    anything else."""
    if isinstance(port, bool):
        return None
    if isinstance(port, int):
        return port if 0 <= port < len(PORTS) else None
    if isinstance(port, str) and len(port) == 1:
        if port.upper() in PORTS:
            return PORTS.index(port.upper())
        if port in ("0", "1", "2"):
            return int(port)
    return None


def _parse_line(word: str) -> tuple[int, int] | None:
    if len(word) == 2 and word[0].upper() in PORTS and "0" <= word[1] <= "7":
        return PORTS.index(word[0].upper()), int(word[1])
    return None


def _not_a_port_or_line(word: str) -> str:
    if len(word) <= 1:
        return f"{word}: no such port ({PORT_HINT})"
    if word[0].upper() in PORTS and word[1:].isdigit():
        return f"{word}: no such line (port {word[0].upper()} has bits 0 to 7)"
    return f"{word}: no such port, line or name ({PORT_HINT}; a line is a port letter and a bit, as B3; " \
           "names are the machine file's)"


PORT_HINT = "ports are A, B, C or 0, 1, 2"


@dataclass(frozen=True)
class Target:
    """What a word names: the lines of ``mask`` (0xff: the whole port) of ``port``; for a name,
    ``board`` is the board whose name it is. ``text`` is the word as the commands write it."""

    port: int
    mask: int
    board: int | None
    text: str

    @property
    def whole_port(self) -> bool:
        """Whether the word names all eight lines of the port."""
        return self.mask == 0xFF

    def described(self) -> str:
        """``"line B3"``, ``"port B"``, ``"motor is line A0 of board1"``."""
        described = f"{'port' if self.whole_port else 'line'} {_written(self.port, self.mask)}"
        return described if self.board is None else f"{self.text} is {described} of board{self.board}"


def target(word: str | int, names: Sequence[Named] | Callable[[], Sequence[Named]], board: int | None) -> Target:
    """What ``word`` names: a port (``"B"``, ``1``) or a line (``"b3"``) first, else a name of
    ``names`` (a list, or what gives one when a name is looked up), of ``board`` alone when one
    is given, else of the one board that has it. UsageError for anything else, naming the word
    and, where that helps, the boards that have the name."""
    port = parse_port(word)
    if port is not None:
        return Target(port, 0xFF, None, PORTS[port])
    word = str(word)
    line = _parse_line(word)
    if line is not None:
        return Target(line[0], 1 << line[1], None, line_name(*line))
    if callable(names):
        names = names()
    places = [named for named in names if named.name == word]
    found = [p for p in places if board is None or p.board == board]
    elsewhere = [p for p in places if board is not None and p.board != board]
    where = lambda p: f"board{p.board}'s {_written(p.port, p.mask)}"
    if len(found) == 1:
        return Target(found[0].port, found[0].mask, found[0].board, word)
    if found:
        which = ", ".join(where(p) for p in found[:-1]) + " and " + where(found[-1])
        raise TwoBoards(f"{word}: names {which}: give the board (host.board(N))")
    if elsewhere:
        raise UsageError(f"{word}: no port, line or name of board{board} ({where(elsewhere[0])} has that name)")
    raise UsageError(_not_a_port_or_line(word))


class TwoBoards(UsageError):
    """A name that several boards give, with no board to choose between them."""


class Naming:
    """The words of one call, and the board they are for: the one given, else the board whose
    names they use (one board for every word of the call), else board 0. ``names`` is the
    machine file's names, or what gives them when a word is a name."""

    def __init__(self, names: Sequence[Named] | Callable[[], Sequence[Named]] = (), board: int | None = None):
        self._names = names
        self._given = board
        self._named: int | None = None
        self._named_by = ""

    def _list(self) -> Sequence[Named]:
        if callable(self._names):
            self._names = self._names()
        return self._names

    @property
    def board(self) -> int:
        """The board that the words are for."""
        return self._given if self._given is not None else self._named if self._named is not None else 0

    def select(self, word: str | int, fix: bool = True) -> Target:
        """What one word names. With ``fix``, a name's board becomes the board of the call's
        words, and a name of another board is an error."""
        try:
            chosen = target(word, self._list, self._given)
        except TwoBoards:
            # A name of several boards is the one of the board that the call's words already chose.
            if not (fix and self._named is not None):
                raise
            chosen = target(word, self._list, self._named)
        if fix and chosen.board is not None and self._given is None:
            if self._named is not None and self._named != chosen.board:
                raise UsageError(f"{word}: a name of board{chosen.board}, but {self._named_by} is one of "
                                 f"board{self._named}: one command takes the lines of one board")
            self._named, self._named_by = chosen.board, str(word)
        return chosen


def levels_for(chosen: Target, value) -> int:
    """The levels that ``value`` gives the target's lines (in the port's bits): a port takes 0
    to 255, a line 0 or 1."""
    if isinstance(value, bool):
        value = int(value)
    if not isinstance(value, int):
        raise TypeError(f"{chosen.text}={value!r}: a level is an int")
    what = f"{chosen.described()}: " if chosen.board is not None else ""
    if chosen.whole_port:
        if 0 <= value <= 0xFF:
            return value
        raise UsageError(f"{what}a port takes a value from 0 to 255 (0xff)")
    if value in (0, 1):
        return chosen.mask if value else 0
    raise UsageError(f"{what}a line takes 0 or 1")


def _named_twice(word: str) -> UsageError:
    return UsageError(f"{word}: names a line that an earlier word of the command names too")


def drives(assignments: Mapping[str | int, int], naming: Naming | None = None) -> list[tuple[int, int, int]]:
    """(port, mask, levels) for each port that ``assignments`` names, such as
    ``{"B": 0x5a, "C3": 1, "motor": 1}``, on ``naming``'s board. A line named twice, by itself
    or with its port, is an error."""
    naming = naming or Naming()
    masks_ = [0, 0, 0]
    levels = [0, 0, 0]
    for name, value in assignments.items():
        word = f"{name}={value}"
        try:
            chosen = naming.select(name)
            level = levels_for(chosen, value)
        except UsageError as error:
            raise UsageError(f"{word}: {error}") from None
        if masks_[chosen.port] & chosen.mask:
            raise _named_twice(word)
        masks_[chosen.port] |= chosen.mask
        levels[chosen.port] |= level
    return [(port, masks_[port], levels[port]) for port in range(len(PORTS)) if masks_[port]]


def masks(names: Sequence[str | int], naming: Naming | None = None) -> list[tuple[int, int]]:
    """(port, mask) for each port that ``names`` (ports, lines and their names) reach."""
    naming = naming or Naming()
    result = [0, 0, 0]
    for name in names:
        chosen = naming.select(name)
        if result[chosen.port] & chosen.mask:
            raise _named_twice(str(name))
        result[chosen.port] |= chosen.mask
    return [(port, result[port]) for port in range(len(PORTS)) if result[port]]


@dataclass(frozen=True)
class Line:
    """One line of a board as it stands, in the words of ``ntsim lines --json``.

    ``line`` is the line (``"A0"`` to ``"C7"``), ``port`` its port letter and ``bit`` its bit;
    ``level`` is what the wire carries (0 or 1) and ``source`` who sets it (``"board"``,
    ``"outside"``, ``"pull-up"``, ``"loopback"``); ``latch`` is the chip's output latch bit;
    ``direction`` (``"input"``, ``"output"``, ``"bidirectional"``), ``mode`` (0 to 2) and
    ``signal`` (a handshake signal such as ``"STBA"``, or ``None`` for a data line) are its role
    under the chip's control word; ``contended`` says that the loopback cable ties two of the
    board's outputs that drive the line to different levels (the low one wins). ``name`` and
    ``port_name`` are the machine file's names for the line and for its port, ``None`` where it
    gives none.
    """

    line: str
    port: str
    bit: int
    level: int
    latch: int
    source: str
    direction: str
    mode: int
    signal: str | None
    contended: bool = False
    name: str | None = None
    port_name: str | None = None

    def as_json(self) -> dict:
        """The object that ``ntsim lines --json`` prints for the line (``portName``)."""
        return {"line": self.line, "port": self.port, "bit": self.bit, "direction": self.direction, "mode": self.mode,
                "signal": self.signal, "latch": self.latch, "level": self.level, "source": self.source,
                "contended": self.contended, "name": self.name, "portName": self.port_name}

    @property
    def role(self) -> str:
        """The role as ``ntsim lines`` shows it: ``"output"``, ``"input STBA"``."""
        return self.direction if self.signal is None else f"{self.direction} {self.signal}"


def _line(board: int, index: int, record: tuple, names: Sequence[Named]) -> Line:
    level, source, latch, mode, direction, signal, contended = record
    if level > 1 or latch > 1 or source >= len(SOURCES) or mode > 2 or direction >= len(DIRECTIONS) \
            or signal >= len(SIGNALS) or contended > 1:
        raise wire.ProtocolError(f"a line record that this version does not know: {record}")
    port, bit = divmod(index, BITS_PER_PORT)
    return Line(line_name(port, bit), PORTS[port], bit, level, latch, SOURCES[source], DIRECTIONS[direction],
                mode, SIGNALS[signal], bool(contended), name_of(names, board, port, 1 << bit),
                name_of(names, board, port, 0xFF))


class Lines(Sequence[Line]):
    """A board's 24 lines at one moment, port A's bit 0 first; ``lines["B3"]`` (or the line's
    name, ``lines["motor"]``) finds one and :meth:`port` gives a port's eight levels as one
    value. ``names`` is what the machine file names of the board."""

    def __init__(self, board: int, slot: int, lines: Sequence[Line], names: Sequence[Named] = ()):
        self.board = board
        self.slot = slot
        self._lines = tuple(lines)
        self.names = tuple(named for named in names if named.board == board)

    @classmethod
    def from_record(cls, board: int, slot: int, records: Sequence[tuple], names: Sequence[Named] = ()) -> "Lines":
        """The lines of one board record as the host sends it, with the machine file's ``names``."""
        return cls(board, slot, [_line(board, index, record, names) for index, record in enumerate(records)], names)

    def _target(self, word: str | int) -> Target:
        return target(word, self.names, self.board)

    def __len__(self) -> int:
        return len(self._lines)

    def __getitem__(self, key):
        if isinstance(key, str):
            chosen = self._target(key)
            if chosen.whole_port:
                raise KeyError(f"{key!r} is a port: lines.port({key!r}) gives its value")
            return self._lines[chosen.port * BITS_PER_PORT + chosen.mask.bit_length() - 1]
        return self._lines[key]

    def __iter__(self) -> Iterator[Line]:
        return iter(self._lines)

    def __eq__(self, other):
        if not isinstance(other, Lines):
            return NotImplemented
        return (self.board, self.slot, self._lines) == (other.board, other.slot, other._lines)

    def __repr__(self):
        return f"<Lines of board {self.board} (slot {self.slot}): A={self.port('A'):#04x} " \
               f"B={self.port('B'):#04x} C={self.port('C'):#04x}>"

    def _port(self, port: str | int) -> int:
        chosen = self._target(port)
        if not chosen.whole_port:
            raise KeyError(f"{port!r} is a line, not a port")
        return chosen.port

    def port(self, port: str | int) -> int:
        """The levels of a port's eight lines as one value, bit 0 from its line 0; the port by
        its letter, number or name."""
        number = self._port(port)
        return sum(line.level << line.bit for line in self._lines[number * 8:number * 8 + 8])

    def latches(self, port: str | int) -> int:
        """The chip's output latch of a port as one value."""
        number = self._port(port)
        return sum(line.latch << line.bit for line in self._lines[number * 8:number * 8 + 8])
