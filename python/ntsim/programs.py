"""Programs of the platform run on a host, and their windows driven from outside as a person
would drive them (the mouse at a control, keys to the window)."""

from __future__ import annotations

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time as time_module

from . import wire
from .connection import Connection
from .errors import Error, HostError

PROGRAM_RECORD_SIZE = 64
# Beyond a window wait's own time: how long a program may take to answer before it counts as hung.
ANSWER_GRACE = 10.0
WINDOWS_SECONDS = 10.0
EXIT_SECONDS = 10.0


class WindowError(Error):
    """A window request that the program could not do: no such window or control, a hidden
    control, a key of no name, ... ``text`` says what, as the program said it."""

    def __init__(self, text: str):
        self.text = text
        super().__init__(text)


class InputRefused(WindowError):
    """A click, keys or a close went in but did nothing: the window or the control refused it
    (a disabled button, say)."""


class Waited:
    """What a window wait came to: true when the state held, false when the time ran out, with
    what the program said was there instead (``why``)."""

    def __init__(self, held: bool, why: str = ""):
        self.held = held
        self.why = why

    def __bool__(self):
        return self.held

    def __repr__(self):
        return "<held>" if self.held else f"<not held: {self.why}>"


def programs_with_windows(connection: Connection) -> list[tuple[int, str]]:
    """(process id, name) of each program whose windows are reachable on the host."""
    reply = connection.request(wire.MessageType.LIST_PROGRAMS, b"", wire.MessageType.PROGRAMS)
    count, _ = wire.fixed(wire.PROGRAMS, reply)
    if len(reply.body) != wire.PROGRAMS.size + count * PROGRAM_RECORD_SIZE:
        raise wire.ProtocolError(f"{count} program records do not fit a body of {len(reply.body)} bytes")
    found = []
    for n in range(count):
        at = wire.PROGRAMS.size + n * PROGRAM_RECORD_SIZE
        pid, _ = wire.PROGRAMS.unpack_from(reply.body, at)
        name = reply.body[at + 8:at + PROGRAM_RECORD_SIZE].split(b"\0", 1)[0].decode(errors="replace")
        found.append((pid, name))
    return found


class Windows:
    """The windows of one program on a host (``program.ui``).

    ``window`` names a window by its handle (``"0x10010"``) or title; by default the window that
    takes input (the innermost modal dialog or message box while one runs, else the main window).
    ``control`` names a control by its ID (``1018`` or ``"1018"``) or its text (``"Start"``).
    """

    def __init__(self, socket: str, pid: int, clock=None):
        self._socket = socket
        self.pid = pid
        self._clock = clock
        self._connection: Connection | None = None

    def _ask(self, request: dict, wait: float | None = 0.0) -> tuple[dict, bytes]:
        if self._connection is None:
            self._connection = Connection(self._socket)
        text = json.dumps({k: v for k, v in request.items() if v is not None}).encode()
        self._connection.settimeout(None if wait is None else wait + ANSWER_GRACE)
        try:
            reply = self._connection.request(wire.MessageType.WINDOW_REQUEST, wire.WINDOW_REQUEST.pack(self.pid, 0)
                                             + text, wire.MessageType.WINDOW_ANSWER)
        except TimeoutError:
            self._connection.close()
            self._connection = None
            raise WindowError(f"the program {self.pid} did not answer {request['command']} "
                              f"within {wait + ANSWER_GRACE:g} s") from None
        length, _ = wire.fixed(wire.WINDOW_ANSWER, reply)
        if wire.WINDOW_ANSWER.size + length > len(reply.body):
            raise wire.ProtocolError(f"an answer of {length} bytes of JSON in a body of {len(reply.body)}")
        answer = json.loads(reply.body[wire.WINDOW_ANSWER.size:wire.WINDOW_ANSWER.size + length])
        if "error" in answer:
            raise WindowError(answer["error"])
        return answer, reply.body[wire.WINDOW_ANSWER.size + length:]

    @staticmethod
    def _name(control):
        return None if control is None else str(control)

    def _act(self, request: dict) -> dict:
        answer, _ = self._ask(request)
        if answer.get("refused"):
            raise InputRefused(f"{request['command']} did nothing: {answer['refused']}")
        return answer

    def windows(self) -> list[dict]:
        """Each top-level window of the program: ``handle``, ``title``, ``class``, ``kind``
        (``dialog``, ``message box``), ``modal``, ``enabled``, ``visible``, ``owner`` and, for a
        message box, ``text`` and ``buttons``."""
        return self._ask({"command": "windows"})[0]["windows"]

    def tree(self, window: str | None = None) -> dict:
        """The window with its ``controls``, each in tab order: ``id``, ``kind``, ``text``,
        ``enabled``, ``visible``, ``focused``, ``checked``, ``default``, its place in
        ``dialogUnits`` and ``pixels``."""
        return self._ask({"command": "tree", "window": window})[0]

    def state(self, control, window: str | None = None) -> dict:
        """One control, as :meth:`tree` gives each."""
        return self._ask({"command": "state", "control": self._name(control), "window": window})[0]

    def text(self, control=None, window: str | None = None) -> str:
        """A control's text; without one, a message box's text or the window's title."""
        return self._ask({"command": "text", "control": self._name(control), "window": window})[0]["text"]

    def shot(self, control=None, window: str | None = None) -> bytes:
        """The window (or one control) as drawn, as PNG bytes."""
        return self._ask({"command": "shot", "control": self._name(control), "window": window})[1]

    def click(self, control, x: int | None = None, y: int | None = None, window: str | None = None) -> dict:
        """Clicks a control (at ``x``, ``y`` pixels from its top left; its centre by default).
        Returns the answer (``opened``: a modal window that the click opened); raises
        :class:`InputRefused` when the click did nothing."""
        return self._act({"command": "click", "control": self._name(control), "x": x, "y": y, "window": window})

    def key(self, keys: str, window: str | None = None) -> dict:
        """Presses keys, such as ``"Tab Tab Space"``, ``"Alt+Space"``, ``"Enter"``; the answer
        says how many went in (``typed``) and what they opened."""
        return self._act({"command": "key", "keys": keys, "window": window})

    def close(self, window: str | None = None) -> dict:
        """Clicks the window's close box."""
        return self._act({"command": "close", "window": window})

    def wait(self, control=None, *, text: str | None = None, checked: bool = False, enabled: bool = False,
             visible: bool = False, exists: bool = False, gone: bool = False, window: str | None = None,
             timeout: float = 2.0) -> Waited:
        """Waits until a state holds, at once when it already does: ``text`` (a regular
        expression that the control's text matches), or ``checked``, ``enabled``, ``visible``,
        ``exists`` or ``gone``. Returns a :class:`Waited`, false when ``timeout`` seconds passed
        first (of the machine's time on a virtual clock, which only an advance moves), with what
        is there instead."""
        conditions = [name for name, wanted in (("checked", checked), ("enabled", enabled), ("visible", visible),
                                                ("exists", exists), ("gone", gone)) if wanted]
        if text is not None:
            conditions.append("text")
        if len(conditions) != 1:
            raise ValueError("wait: name one condition: text=..., checked, enabled, visible, exists or gone")
        request = {"command": "wait", "condition": conditions[0], "pattern": text, "control": self._name(control),
                   "window": window, "timeoutMs": int(timeout * 1000)}
        # On a virtual clock the program counts the timeout in the machine's time, which only an
        # advance moves: no real time may end the wait before it does.
        machine_time = self._clock is not None and self._clock.virtual
        try:
            self._ask(request, wait=None if machine_time else timeout)
        except WindowError as error:
            if not error.text.startswith("the wait timed out"):
                raise
            return Waited(False, error.text)
        return Waited(True)

    def detach(self):
        """Closes the connection that the requests go over."""
        if self._connection is not None:
            self._connection.close()
            self._connection = None


class Program:
    """A program running on a host (from :meth:`ntsim.Host.run`): ``pid``, ``ui`` (its
    :class:`Windows`), ``returncode`` once it ended, and what it wrote (:meth:`output`)."""

    def __init__(self, host, command: list[str], env: dict[str, str], windows: bool, timeout: float):
        self.host = host
        self.command = command
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        try:
            self._process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err,
                                             env=env)
        except OSError as error:
            self._out.close()
            self._err.close()
            raise Error(f"{command[0]}: {error.strerror}") from None
        self.pid = self._process.pid
        self.ui = Windows(host.socket, self.pid, host.clock)
        if windows:
            self._await_windows(timeout)

    def _await_windows(self, timeout: float):
        deadline = time_module.monotonic() + timeout
        with Connection(self.host.socket) as connection:
            while self.pid not in [pid for pid, _ in programs_with_windows(connection)]:
                if self._process.poll() is not None:
                    raise Error(f"{self.command[0]} ended with status {self._process.returncode} before it showed a "
                                f"window: {self.output()[1].strip()}")
                if time_module.monotonic() > deadline:
                    self.kill()
                    raise Error(f"{self.command[0]} showed no window on the host within {timeout:g} s")
                time_module.sleep(0.005)

    def __repr__(self):
        return f"<ntsim.Program {os.path.basename(self.command[0])} {self.pid}>"

    @property
    def returncode(self) -> int | None:
        """The exit status once the program ended (the negative signal number when a signal
        ended it), else ``None``."""
        return self._process.poll()

    def wait_exit(self, timeout: float = EXIT_SECONDS) -> int:
        """Waits until the program ends and returns its exit status; ``TimeoutError`` when it
        is still running after ``timeout`` seconds."""
        try:
            status = self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.command[0]} ({self.pid}) still runs after {timeout:g} s") from None
        self.ui.detach()
        return status

    def output(self) -> tuple[str, str]:
        """What the program wrote on its standard output and its standard error, so far (all
        of it once the ``with`` block ended)."""
        if self._kept is not None:
            return self._kept
        texts = []
        for file in (self._out, self._err):
            file.seek(0)
            texts.append(file.read().decode(errors="replace"))
        return texts[0], texts[1]

    _kept: tuple[str, str] | None = None

    def kill(self):
        """Ends the program at once (SIGKILL), as a crash would; the host closes its files."""
        if self._process.poll() is None:
            self._process.send_signal(signal.SIGKILL)
        self._process.wait()
        self.ui.detach()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        # A program left running is ended: its window closed if it takes that, else killed.
        if self._process.poll() is None:
            try:
                self.ui.close()
                self.wait_exit(2.0)
            except (Error, TimeoutError, OSError):
                pass
        self.kill()
        self._kept = self.output()
        self._out.close()
        self._err.close()


def find_platform_program(name: str, ntsim_program: str | None) -> str:
    """A program named without a folder is looked for beside ``ntsim`` first, then on ``PATH``."""
    if os.sep in name:
        return name
    if ntsim_program:
        beside = os.path.join(os.path.dirname(ntsim_program), name)
        if os.access(beside, os.X_OK):
            return beside
    found = shutil.which(name)
    if not found:
        raise Error(f"no program {name} beside {ntsim_program or 'ntsim'} or on PATH")
    return found


__all__ = ["Program", "Windows", "WindowError", "InputRefused", "Waited", "HostError"]
