"""One connection to a host: the greeting, then messages in both directions.

A connection answers one request at a time (:meth:`Connection.request`). After a watch or a
follow of the debug output began, the host sends on it alone: such a connection is read with
:meth:`Connection.receive` until it is closed.
"""

from __future__ import annotations

import os
import socket as socket_module
import struct
import threading
from typing import Callable

from . import wire
from .errors import HostError, HostGone, ProtocolError, Refused

GREETING_SECONDS = 5.0
# How often a request that may be given up asks whether to.
GIVE_UP_POLL_SECONDS = 0.02

_PEER_CREDENTIALS = struct.Struct("3i")  # struct ucred: pid, uid, gid


def default_socket() -> str:
    """The socket that ``ntsim up`` serves unless told otherwise: ``$XDG_RUNTIME_DIR/ntsim/default.sock``,
    else ``/tmp/ntsim-<uid>/default.sock``."""
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime:
        return os.path.join(runtime, "ntsim", "default.sock")
    return f"/tmp/ntsim-{os.getuid()}/default.sock"


class Closing:
    """Something that :meth:`close` ends, and a ``with`` block closes at its end."""

    def close(self):
        """Ends it."""
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Connection(Closing):
    """A greeted connection to the host on ``path``.

    Raises :class:`HostGone` when nothing serves the socket, :class:`Refused` when the host
    turns the connection away, and :class:`ProtocolError` when it answers outside the protocol.
    """

    def __init__(self, path: str | os.PathLike, timeout: float = GREETING_SECONDS):
        self.path = os.fspath(path)
        self._tag = 0
        self._lock = threading.Lock()
        self._socket = socket_module.socket(socket_module.AF_UNIX, socket_module.SOCK_STREAM)
        try:
            self._socket.settimeout(timeout)
            try:
                self._socket.connect(self.path)
            except OSError as error:
                raise HostGone(f"no host on {self.path}: {error.strerror or error}") from None
            self._check_peer()
            self._greet()
            self._socket.settimeout(None)
        except BaseException:
            self._socket.close()
            raise

    def _check_peer(self):
        # Whoever holds the socket answers as the machine: a socket of another user is not ours.
        credentials = self._socket.getsockopt(socket_module.SOL_SOCKET, socket_module.SO_PEERCRED,
                                              _PEER_CREDENTIALS.size)
        _, uid, _ = _PEER_CREDENTIALS.unpack(credentials)
        if uid != os.getuid():
            raise HostGone(f"the host on {self.path} belongs to user {uid}, not to this user ({os.getuid()})")

    def _greet(self):
        hello = wire.HELLO.pack(wire.MAGIC, wire.VERSION, os.getpid() & 0xFFFFFFFF, 0)
        try:
            self.send(wire.MessageType.HELLO, hello)
        except HostGone:
            pass  # a host that refuses may hang up before the greeting arrives: read its word
        try:
            answer = self.receive()
        except TimeoutError:
            raise HostGone(f"the host on {self.path} did not answer the greeting in {GREETING_SECONDS:g} s") from None
        if answer is None:
            raise HostGone(f"the host on {self.path} closed the connection at once")
        if answer.type == wire.MessageType.REFUSED:
            reason, version = wire.fixed(wire.REFUSED, answer)
            raise Refused(reason, version, wire.text_after(wire.REFUSED, answer))
        if answer.type != wire.MessageType.WELCOME:
            raise ProtocolError(f"the host answered the greeting with message type {answer.type:#06x}")
        version, _, self.client_id, _, _ = wire.exactly(wire.WELCOME, answer)
        if version != wire.VERSION:
            raise ProtocolError(f"the host speaks protocol version {version}, this package version {wire.VERSION}")

    def fileno(self) -> int:
        """The socket's descriptor, for ``select``."""
        return self._socket.fileno()

    def settimeout(self, seconds: float | None):
        """How long :meth:`receive` waits for a message (``None``: for as long as it takes)."""
        self._socket.settimeout(seconds)

    def send(self, type_: int, body: bytes = b"", tag: int = 0):
        """Sends one message."""
        try:
            self._socket.sendall(wire.encode(type_, tag, body))
        except (BrokenPipeError, ConnectionResetError) as error:
            raise HostGone(f"the host on {self.path} ended the connection ({error.strerror})") from None

    def _read(self, size: int) -> bytes | None:
        chunks = []
        timeout = self._socket.gettimeout()
        try:
            while size:
                try:
                    chunk = self._socket.recv(size)
                except ConnectionResetError:
                    chunk = b""
                if not chunk:
                    if chunks:
                        raise HostGone(f"the host on {self.path} ended the connection in the middle of a message")
                    return None
                chunks.append(chunk)
                size -= len(chunk)
                # A message once begun comes whole: only the wait for its start has a limit.
                self._socket.settimeout(None)
        finally:
            self._socket.settimeout(timeout)
        return b"".join(chunks)

    def receive(self) -> wire.Message | None:
        """The next message, or ``None`` when the host closed the connection between messages.
        Raises ``TimeoutError`` when none came within the connection's timeout."""
        header = self._read(wire.HEADER.size)
        if header is None:
            return None
        length, type_, tag = wire.decode_header(header)
        body = b""
        if length > wire.HEADER.size:
            timeout = self._socket.gettimeout()
            self._socket.settimeout(None)
            try:
                body = self._read(length - wire.HEADER.size)
            finally:
                self._socket.settimeout(timeout)
            if body is None:
                raise HostGone(f"the host on {self.path} ended the connection in the middle of a message")
        return wire.Message(type_, tag, body)

    def _receive_unless(self, give_up: Callable[[], bool]) -> wire.Message | None:
        timeout = self._socket.gettimeout()
        self._socket.settimeout(GIVE_UP_POLL_SECONDS)
        try:
            while True:
                try:
                    return self.receive()
                except TimeoutError:
                    if give_up():
                        raise
        finally:
            self._socket.settimeout(timeout)

    def request(self, type_: int, body: bytes, answer: int,
                give_up: Callable[[], bool] | None = None) -> wire.Message:
        """Sends a request and returns its reply of type ``answer``. A Failed reply raises
        :class:`HostError`; a closed connection :class:`HostGone`. With ``give_up``, asked
        while the reply is awaited, ``TimeoutError`` once it says so."""
        with self._lock:
            self._tag = (self._tag + 1) & 0xFFFFFFFF
            tag = self._tag
            self.send(type_, body, tag)
            reply = self.receive() if give_up is None else self._receive_unless(give_up)
        if reply is None:
            raise HostGone(f"the host on {self.path} ended the connection")
        if reply.type == wire.MessageType.GOODBYE:
            raise HostGone(f"the host on {self.path} stopped")
        if reply.tag != tag:
            raise ProtocolError(f"the host answered request {tag} with the tag {reply.tag}")
        if reply.type == wire.MessageType.FAILED:
            (status,) = wire.fixed(wire.FAILED, reply)
            raise HostError(status, wire.text_after(wire.FAILED, reply))
        if reply.type != answer:
            raise ProtocolError(f"the host answered message type {type_:#06x} with type {reply.type:#06x}")
        return reply

    def shutdown(self):
        """Ends the connection in both directions at once, waking a thread blocked reading it."""
        try:
            self._socket.shutdown(socket_module.SHUT_RDWR)
        except OSError:
            pass

    def close(self):
        """Closes the connection; the host sees it end."""
        self._socket.close()
