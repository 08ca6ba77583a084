"""What goes wrong when talking to a host, as exceptions.

Every exception of the package is an :class:`Error`. A request that the host refused is a
:class:`HostError` with the host's NT status and its text; a host that went away is
:class:`HostGone` (also a :class:`ConnectionError`).
"""

from __future__ import annotations

from .wire import ProtocolError

# The NT statuses that a host answers with, by value, for messages people read.
STATUS_NAMES = {
    0x00000000: "STATUS_SUCCESS",
    0xC0000001: "STATUS_UNSUCCESSFUL",
    0xC0000002: "STATUS_NOT_IMPLEMENTED",
    0xC0000008: "STATUS_INVALID_HANDLE",
    0xC000000D: "STATUS_INVALID_PARAMETER",
    0xC000000E: "STATUS_NO_SUCH_DEVICE",
    0xC0000010: "STATUS_INVALID_DEVICE_REQUEST",
    0xC0000022: "STATUS_ACCESS_DENIED",
    0xC000009A: "STATUS_INSUFFICIENT_RESOURCES",
    0xC00000B0: "STATUS_PIPE_DISCONNECTED",
    0xC00000B5: "STATUS_IO_TIMEOUT",
    0xC00000C0: "STATUS_DEVICE_DOES_NOT_EXIST",
    0xC00002EB: "STATUS_SYSTEM_SHUTDOWN",
}


def status_name(status: int) -> str:
    """``STATUS_NO_SUCH_DEVICE`` for 0xC000000E; the hexadecimal value for a status without a name."""
    status &= 0xFFFFFFFF
    return STATUS_NAMES.get(status, f"0x{status:08x}")


class Error(Exception):
    """Anything that went wrong with a host, its machine or a program on it."""


class HostError(Error):
    """The host refused a request: ``status`` is its NT status (an unsigned 32-bit value),
    ``text`` what it said about it."""

    def __init__(self, status: int, text: str):
        self.status = status & 0xFFFFFFFF
        self.text = text
        super().__init__(f"{text} ({status_name(self.status)})")

    @property
    def status_name(self) -> str:
        """The status's name, such as ``STATUS_NO_SUCH_DEVICE``."""
        return status_name(self.status)


class Refused(Error):
    """The host turned the connection away: ``reason`` (1 another user, 2 another version,
    3 stopping, 4 malformed, 5 too many peers), the ``host_version`` and its ``text``."""

    REASONS = {1: "another user", 2: "another version", 3: "stopping", 4: "malformed", 5: "too many peers"}

    def __init__(self, reason: int, host_version: int, text: str):
        self.reason = reason
        self.host_version = host_version
        self.text = text
        super().__init__(f"the host refused the connection: {text or self.REASONS.get(reason, reason)}")


class UsageError(Error, ValueError):
    """A call that names what the board does not have, or gives a line or a port a value it
    does not take: said in the words of ntsim's commands (``set: valve=1: valve: no such port,
    line or name (...)``), before anything is sent."""


class HostGone(Error, ConnectionError):
    """The host's end of the connection closed, or it could not be reached at all."""


class StartError(Error):
    """``ntsim up`` did not get as far as serving: its exit ``status`` and what it said (``stderr``)."""

    def __init__(self, message: str, status: int | None = None, stderr: str = ""):
        self.status = status
        self.stderr = stderr
        super().__init__(message + (f": {stderr.strip()}" if stderr.strip() else ""))


__all__ = ["Error", "HostError", "Refused", "HostGone", "UsageError", "StartError", "ProtocolError", "status_name"]
