"""The bytes of the host's socket protocol, version 2 (docs/host-protocol.md).

Every message is a 12-byte header (length, type, flags, tag) and a body of fixed fields,
little-endian, sometimes followed by records or a text. This module knows the layouts alone;
:mod:`ntsim.connection` moves them over a socket.
"""

from __future__ import annotations

import enum
import struct
from dataclasses import dataclass

MAGIC = 0x4853544E  # the bytes "NTSH"
VERSION = 2
MAX_MESSAGE = 64 * 1024
ALL_BOARDS = 0xFFFFFFFF
LINES_PER_BOARD = 24
MAX_DRIVES = 16

WATCH_CHANGES = 1
WATCH_CYCLES = 2

HEADER = struct.Struct("<IHHI")
HELLO = struct.Struct("<IIII")
WELCOME = struct.Struct("<IIQII")
REFUSED = struct.Struct("<II")
STOPPED = struct.Struct("<I")
FAILED = struct.Struct("<i")
READ_LINES = struct.Struct("<II")
LINES = struct.Struct("<II")
BOARD_RECORD_HEAD = struct.Struct("<II")
LINE_RECORD = struct.Struct("<BBBBBBBx")
BOARD_RECORD_SIZE = BOARD_RECORD_HEAD.size + LINES_PER_BOARD * LINE_RECORD.size
DRIVE_LINES = struct.Struct("<II")
DRIVE_RECORD = struct.Struct("<BBBB")
READ_BOARDS = struct.Struct("<II")
BOARDS = struct.Struct("<II")
BOARD_SETTINGS = struct.Struct("<IIHBBI")
READ_NAMES = struct.Struct("<II")
NAMES = struct.Struct("<II")
NAME_RECORD = struct.Struct("<IBBBx32s")
WATCH = struct.Struct("<II")
WATCHING = struct.Struct("<QII")
EVENTS = struct.Struct("<II")
EVENT_RECORD = struct.Struct("<QIBBBBBBBBBBxx")
WAIT_LINES = struct.Struct("<II")
LINES_HELD = struct.Struct("<Q")
READ_DEBUG = struct.Struct("<II")
PROGRAMS = struct.Struct("<II")
WINDOW_REQUEST = struct.Struct("<II")
WINDOW_ANSWER = struct.Struct("<II")


class MessageType(enum.IntEnum):
    """The type of a socket message; each range of types belongs to one concern."""

    HELLO = 0x0001
    WELCOME = 0x0002
    REFUSED = 0x0003
    STOP = 0x0100
    STOPPED = 0x0101
    GOODBYE = 0x0102
    READ_LINES = 0x0200
    LINES = 0x0201
    DRIVE_LINES = 0x0202
    READ_BOARDS = 0x0203
    BOARDS = 0x0204
    READ_NAMES = 0x0205
    NAMES = 0x0206
    WATCH = 0x0210
    WATCHING = 0x0211
    EVENTS = 0x0212
    WAIT_LINES = 0x0220
    LINES_HELD = 0x0221
    SCHEDULE = 0x0230
    SCHEDULED = 0x0231
    SCHEDULE_DONE = 0x0232
    READ_DEBUG = 0x0300
    DEBUG_TEXT = 0x0301
    DEBUG_END = 0x0302
    WINDOWS_ATTACH = 0x0400
    LIST_PROGRAMS = 0x0401
    PROGRAMS = 0x0402
    WINDOW_REQUEST = 0x0403
    WINDOW_ANSWER = 0x0404
    WINDOWS_ATTACHED = 0x0405
    READ_CLOCK = 0x0500
    CLOCK_TIME = 0x0501
    ADVANCE_CLOCK = 0x0502
    RUN_CLOCK = 0x0503
    FAILED = 0x7F00


class ProtocolError(Exception):
    """The host sent bytes that this version of the protocol does not allow."""


@dataclass(frozen=True)
class Message:
    """One message as it came off the socket: its type (an int: an unknown type is kept as it
    came, for the caller to refuse), its tag and its body."""

    type: int
    tag: int
    body: bytes


def encode(type_: int, tag: int, body: bytes = b"") -> bytes:
    """A whole message: the header and ``body``."""
    length = HEADER.size + len(body)
    if length > MAX_MESSAGE:
        raise ValueError(f"a message of {length} bytes is longer than {MAX_MESSAGE}")
    return HEADER.pack(length, type_, 0, tag) + body


def decode_header(header: bytes) -> tuple[int, int, int]:
    """The (length, type, tag) of a header; ProtocolError for one that breaks the rules."""
    length, type_, flags, tag = HEADER.unpack(header)
    if not HEADER.size <= length <= MAX_MESSAGE:
        raise ProtocolError(f"a message of {length} bytes (12 to {MAX_MESSAGE} are allowed)")
    if flags:
        raise ProtocolError(f"a message with flags {flags:#x} (none are defined)")
    return length, type_, tag


def fixed(layout: struct.Struct, message: Message) -> tuple:
    """The fixed fields at the start of ``message``'s body."""
    if len(message.body) < layout.size:
        raise ProtocolError(f"a body of {len(message.body)} bytes for message type {message.type:#06x}, "
                            f"which has {layout.size}")
    return layout.unpack_from(message.body)


def exactly(layout: struct.Struct, message: Message) -> tuple:
    """The fields of a body that has nothing after them."""
    if len(message.body) != layout.size:
        raise ProtocolError(f"a body of {len(message.body)} bytes for message type {message.type:#06x}, "
                            f"which has {layout.size}")
    return layout.unpack(message.body)


def records(layout: struct.Struct, message: Message, count: int, offset: int) -> list[tuple]:
    """``count`` records of ``layout`` after the body's first ``offset`` bytes, and nothing more."""
    if len(message.body) != offset + count * layout.size:
        raise ProtocolError(f"{count} records of {layout.size} bytes do not fit a body of "
                            f"{len(message.body)} bytes after {offset}")
    return [layout.unpack_from(message.body, offset + i * layout.size) for i in range(count)]


def text_after(layout: struct.Struct, message: Message) -> str:
    """The text for people that follows a body's fixed part."""
    return message.body[layout.size:].decode("utf-8", errors="replace")


def board_records(body: bytes, count: int, offset: int):
    """``count`` board records from ``offset``: (board, slot, [24 line records])."""
    if len(body) != offset + count * BOARD_RECORD_SIZE:
        raise ProtocolError(f"{count} board records do not fit a body of {len(body)} bytes after {offset}")
    boards = []
    for i in range(count):
        at = offset + i * BOARD_RECORD_SIZE
        board, slot = BOARD_RECORD_HEAD.unpack_from(body, at)
        at += BOARD_RECORD_HEAD.size
        lines = [LINE_RECORD.unpack_from(body, at + n * LINE_RECORD.size) for n in range(LINES_PER_BOARD)]
        boards.append((board, slot, lines))
    return boards
