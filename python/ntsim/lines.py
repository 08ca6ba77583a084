"""A board's 24 lines: how they are named, and how they stand.

A port is ``"A"``, ``"B"``, ``"C"`` (either case) or 0, 1, 2; a line is a port letter and a bit,
``"B3"``. Port A's bit 0 is the first of the 24.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Iterator, Mapping, Sequence

from . import wire

PORTS = ("A", "B", "C")
BITS_PER_PORT = 8
SOURCES = ("board", "outside", "pull-up", "loopback")
DIRECTIONS = ("input", "output", "bidirectional")
SIGNALS = (None, "STBA", "IBFA", "OBFA", "ACKA", "INTRA", "STBB", "IBFB", "OBFB", "ACKB", "INTRB")


def line_name(port: int, bit: int) -> str:
    """``"B3"`` for port 1, bit 3."""
    return f"{PORTS[port]}{bit}"


def parse_port(port: str | int) -> int:
    """The number (0 to 2) of a port given as a letter or a number; ValueError for anything else."""
    if isinstance(port, bool):
        raise ValueError(f"{port!r} is not a port: a port is A, B, C or 0, 1, 2")
    if isinstance(port, int):
        if 0 <= port < len(PORTS):
            return port
    elif isinstance(port, str) and port.upper() in PORTS:
        return PORTS.index(port.upper())
    elif isinstance(port, str) and port in ("0", "1", "2"):
        return int(port)
    raise ValueError(f"{port!r} is not a port: a port is A, B, C or 0, 1, 2")


def parse_selection(name: str | int) -> tuple[int, int]:
    """(port, mask) of a port (all eight lines) or of one line such as ``"B3"``."""
    if isinstance(name, str) and len(name) == 2 and name[1].isdigit():
        port = parse_port(name[0]) if name[0].isalpha() else None
        bit = int(name[1])
        if port is not None and bit < BITS_PER_PORT:
            return port, 1 << bit
        raise ValueError(f"{name!r} is not a line: a line is a port letter and a bit 0 to 7, such as B3")
    try:
        return parse_port(name), 0xFF
    except ValueError:
        raise ValueError(f"{name!r} is neither a port (A, B, C) nor a line (such as B3)") from None


def drives(assignments: Mapping[str | int, int]) -> list[tuple[int, int, int]]:
    """(port, mask, levels) for each port that ``assignments`` names, such as
    ``{"B": 0x5a, "C3": 1}``. A line named twice, by itself or with its port, is an error."""
    masks = [0, 0, 0]
    levels = [0, 0, 0]
    for name, value in assignments.items():
        port, mask = parse_selection(name)
        if isinstance(value, bool):
            value = int(value)
        if not isinstance(value, int):
            raise TypeError(f"{name}={value!r}: a level is an int")
        if mask == 0xFF and not 0 <= value <= 0xFF:
            raise ValueError(f"{name}={value:#x}: a port's value is 0 to 0xff")
        if mask != 0xFF and value not in (0, 1):
            raise ValueError(f"{name}={value}: a line's level is 0 or 1")
        if masks[port] & mask:
            raise ValueError(f"{name}: a line of port {PORTS[port]} is named twice")
        masks[port] |= mask
        levels[port] |= (value if mask == 0xFF else value << (mask.bit_length() - 1)) & mask
    return [(port, masks[port], levels[port]) for port in range(len(PORTS)) if masks[port]]


def masks(names: Sequence[str | int]) -> list[tuple[int, int]]:
    """(port, mask) for each port that ``names`` (ports and lines) reach."""
    result = [0, 0, 0]
    for name in names:
        port, mask = parse_selection(name)
        result[port] |= mask
    return [(port, result[port]) for port in range(len(PORTS)) if result[port]]


@dataclass(frozen=True)
class Line:
    """One line of a board as it stands.

    ``name`` is the line (``"A0"`` to ``"C7"``), ``port`` its port letter and ``bit`` its bit;
    ``level`` is what the wire carries (0 or 1) and ``source`` who sets it (``"board"``,
    ``"outside"``, ``"pull-up"``, ``"loopback"``); ``latch`` is the chip's output latch bit;
    ``direction`` (``"input"``, ``"output"``, ``"bidirectional"``), ``mode`` (0 to 2) and
    ``signal`` (a handshake signal such as ``"STBA"``, or ``None`` for a data line) are its role
    under the chip's control word; ``contended`` says that the loopback cable ties two of the
    board's outputs that drive the line to different levels (the low one wins).
    """

    name: str
    port: str
    bit: int
    level: int
    latch: int
    source: str
    direction: str
    mode: int
    signal: str | None
    contended: bool = False

    @property
    def role(self) -> str:
        """The role as ``ntsim lines`` shows it: ``"output"``, ``"input STBA"``."""
        return self.direction if self.signal is None else f"{self.direction} {self.signal}"


def _line(index: int, record: tuple) -> Line:
    level, source, latch, mode, direction, signal, contended = record
    if level > 1 or latch > 1 or source >= len(SOURCES) or mode > 2 or direction >= len(DIRECTIONS) \
            or signal >= len(SIGNALS) or contended > 1:
        raise wire.ProtocolError(f"a line record that this version does not know: {record}")
    port, bit = divmod(index, BITS_PER_PORT)
    return Line(line_name(port, bit), PORTS[port], bit, level, latch, SOURCES[source], DIRECTIONS[direction],
                mode, SIGNALS[signal], bool(contended))


class Lines(Sequence[Line]):
    """A board's 24 lines at one moment, port A's bit 0 first; ``lines["B3"]`` finds one by
    name and :meth:`port` gives a port's eight levels as one value."""

    def __init__(self, board: int, slot: int, lines: Sequence[Line]):
        self.board = board
        self.slot = slot
        self._lines = tuple(lines)

    @classmethod
    def from_record(cls, board: int, slot: int, records: Sequence[tuple]) -> "Lines":
        """The lines of one board record as the host sends it."""
        return cls(board, slot, [_line(index, record) for index, record in enumerate(records)])

    def __len__(self) -> int:
        return len(self._lines)

    def __getitem__(self, key):
        if isinstance(key, str):
            port, mask = parse_selection(key)
            if mask == 0xFF:
                raise KeyError(f"{key!r} is a port: lines.port({key!r}) gives its value")
            return self._lines[port * BITS_PER_PORT + mask.bit_length() - 1]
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

    def port(self, port: str | int) -> int:
        """The levels of a port's eight lines as one value, bit 0 from its line 0."""
        number = parse_port(port)
        return sum(line.level << line.bit for line in self._lines[number * 8:number * 8 + 8])

    def latches(self, port: str | int) -> int:
        """The chip's output latch of a port as one value."""
        number = parse_port(port)
        return sum(line.latch << line.bit for line in self._lines[number * 8:number * 8 + 8])
