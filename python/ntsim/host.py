"""A host: ``ntsim up`` serving one machine and its drivers, reached over its socket."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import tempfile
import threading
from dataclasses import dataclass
from typing import Iterator

from . import wire
from .board import Board, Recording, board_infos
from .clock import Clock
from .connection import Closing, Connection, default_socket
from .errors import HostGone, StartError
from .lines import Named, read_names
from .programs import WINDOWS_SECONDS, Program, find_platform_program, programs_with_windows

START_SECONDS = 10.0
STOP_SECONDS = 10.0


def find_program(program: str | os.PathLike | None = None) -> str:
    """The ``ntsim`` program to start: ``program`` when given, else ``$NTSIM_PROGRAM``, else the
    ``ntsim`` of the tree this package is installed in (``PREFIX/bin`` beside
    ``PREFIX/lib/python3*/dist-packages``), else ``ntsim`` on ``PATH``."""
    chosen = program or os.environ.get("NTSIM_PROGRAM")
    if not chosen:
        beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 4, "bin", "ntsim")
        chosen = beside if os.access(beside, os.X_OK) else shutil.which("ntsim")
    if not chosen:
        raise StartError("no ntsim program: give program=..., set NTSIM_PROGRAM or put ntsim on PATH")
    return os.path.normpath(os.fspath(chosen))


@dataclass(frozen=True)
class Report:
    """What a host said when it stopped: ``status`` as ``ntsim boot`` exits (0 the driver left
    nothing behind, 1 it did not load, 4 it left something behind) and the report's ``lines``."""

    status: int
    lines: tuple[str, ...]

    @property
    def clean(self) -> bool:
        """Whether the drivers were unloaded and left nothing behind."""
        return self.status == 0

    @property
    def left_behind(self) -> list[str]:
        """What the drivers left behind, one thing a line."""
        prefix = "unload: left behind: "
        return [line[len(prefix):] for line in self.lines if line.startswith(prefix)]

    def __str__(self):
        return "\n".join(self.lines)


def _parent_death_signal():
    try:
        import ctypes
        return ctypes.CDLL(None, use_errno=True).prctl
    except (OSError, AttributeError):
        return None


_prctl = _parent_death_signal()
_PR_SET_PDEATHSIG = 1


def _end_with_parent():
    # The host must not outlive the test run that started it, however the run ends. Runs in the
    # child between fork and exec: no import, no lock.
    if _prctl is not None:
        _prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


class Host:
    """A running host, reached on its socket.

    :meth:`start` starts one of its own (a context manager that stops it at the end);
    :meth:`connect` reaches one that is already running. ``clock`` is the machine's
    :class:`ntsim.Clock`; ``report`` holds what the host said when it stopped, once it has.
    """

    def __init__(self, socket: str | os.PathLike, *, _process: subprocess.Popen | None = None,
                 _folder: str | None = None, _stderr=None, _program: str | None = None):
        self.socket = os.fspath(socket)
        self._program = _program
        self.report: Report | None = None
        self._process = _process
        self._folder = _folder
        self._stderr = _stderr
        self._connection = Connection(self.socket)
        self._names: tuple[Named, ...] | None = None
        self.clock = Clock(self)

    @classmethod
    def connect(cls, socket: str | os.PathLike | None = None) -> "Host":
        """The host on ``socket``; without one, the host that ``NTSIM_HOST`` names, else the
        default socket's. Raises :class:`ntsim.HostGone` when nothing serves it."""
        return cls(socket or os.environ.get("NTSIM_HOST") or default_socket())

    @classmethod
    def start(cls, machine: str | os.PathLike | None = None, *, clock: str | None = None,
              machine_text: str | None = None, program: str | os.PathLike | None = None,
              env: dict[str, str] | None = None, timeout: float = START_SECONDS) -> "Host":
        """Starts ``ntsim up`` on a socket of its own in a new folder and returns the host once
        it serves.

        ``machine`` is a machine file (the default machine when neither it nor
        ``machine_text``, the text of one, is given); ``clock`` is passed to ``ntsim up --clock``
        (``"virtual"``: the machine's clock stands still until advanced); ``env`` adds to the
        host's environment (``NTSIM_DBGLOG``, say). Use it as a context manager, or call
        :meth:`stop`. Raises :class:`ntsim.StartError` with what ``ntsim up`` said when it did not
        get as far as serving. The host is ended if the thread that started it ends first.
        """
        command = [find_program(program), "up"]
        folder = tempfile.mkdtemp(prefix="ntsim-")
        try:
            if machine_text is not None:
                if machine is not None:
                    raise ValueError("start: give machine or machine_text, not both")
                machine = os.path.join(folder, "machine.toml")
                with open(machine, "w", encoding="utf-8") as file:
                    file.write(machine_text)
            if machine is not None:
                command += ["--machine", os.fspath(machine)]
            if clock is not None:
                command += ["--clock", clock]
            socket = os.path.join(folder, "host.sock")
            command += ["--socket", socket]
            environment = dict(os.environ)
            environment.pop("NTSIM_HOST", None)
            environment.update(env or {})
            stderr = open(os.path.join(folder, "host.err"), "w+b")
            try:
                process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr,
                                           env=environment, preexec_fn=_end_with_parent)
            except OSError as error:
                stderr.close()
                raise StartError(f"{command[0]}: {error.strerror}") from None
            try:
                cls._await_ready(process, socket, timeout)
                return cls(socket, _process=process, _folder=folder, _stderr=stderr, _program=command[0])
            except BaseException as error:
                if process.poll() is None:
                    process.kill()
                process.wait()
                stderr.seek(0)
                said = stderr.read().decode(errors="replace")
                stderr.close()
                # A host whose drivers did not load prints its report before it ends.
                said += process.stdout.read().decode(errors="replace")
                process.stdout.close()
                if isinstance(error, StartError):
                    raise StartError(str(error.args[0]), process.returncode, said) from None
                raise
        except BaseException:
            shutil.rmtree(folder, ignore_errors=True)
            raise

    @staticmethod
    def _await_ready(process: subprocess.Popen, socket: str, timeout: float):
        # `ntsim up` prints NTSIM_HOST=<socket> once it serves; anything else ends before that.
        line: list[bytes] = []
        reader = threading.Thread(target=lambda: line.append(process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(timeout)
        if reader.is_alive():
            raise StartError(f"ntsim up did not serve {socket} within {timeout:g} s")
        if line[0].strip() != f"NTSIM_HOST={socket}".encode():
            process.wait(STOP_SECONDS)
            raise StartError(f"ntsim up ended with status {process.returncode} before it served")

    def __repr__(self):
        return f"<ntsim.Host on {self.socket}>"

    def __enter__(self) -> "Host":
        return self

    def __exit__(self, *exc):
        if self._process is not None:
            self.stop()
        else:
            self.close()

    def board(self, number: int | None = None) -> Board:
        """Board ``number`` of the machine, in slot order from 0; without one, board 0 unless the
        names that a call uses are of another board. Nothing is asked of the host until the
        board is used."""
        return Board(self, number)

    def names(self) -> tuple[Named, ...]:
        """Every name that the machine file gives a line or a port (``names = { A0 = "motor" }``
        of a slot), asked of the host once."""
        if self._names is None:
            self._names = read_names(self._connection)
        return self._names

    def boards(self) -> list[Board]:
        """Every board of the machine, in the driver's order."""
        return [Board(self, info.board) for info in board_infos(self._connection)]

    def record(self, vcd: str | os.PathLike | None = None) -> Recording:
        """A :class:`ntsim.Recording` of every board's line changes and bus cycles, as a context
        manager (as ``ntsim record`` takes them)."""
        return Recording(self, None, vcd)

    def debug_output(self) -> str:
        """The kernel's debug output so far, as DbgPrint wrote it."""
        chunks = []
        with self._connection._lock:
            self._connection.send(wire.MessageType.READ_DEBUG, wire.READ_DEBUG.pack(0, 0), tag=0)
            while True:
                message = self._connection.receive()
                if message is None:
                    raise HostGone(f"the host on {self.socket} ended the connection")
                if message.type == wire.MessageType.DEBUG_END:
                    break
                if message.type != wire.MessageType.DEBUG_TEXT:
                    raise wire.ProtocolError(f"the host sent message type {message.type:#06x} in the debug output")
                chunks.append(message.body)
        return b"".join(chunks).decode("utf-8", errors="replace")

    def follow_debug_output(self) -> "DebugFollow":
        """The debug output so far and then as it is written, line by line (a
        :class:`DebugFollow`, to iterate or to ask :meth:`DebugFollow.until`)."""
        return DebugFollow(self.socket)

    def run(self, program: str, *args: str, env: dict[str, str] | None = None, windows: bool | None = None,
            offscreen: bool = True, timeout: float = WINDOWS_SECONDS) -> Program:
        """Runs a program of the platform on this host (``NTSIM_HOST`` set for it) and returns
        its :class:`ntsim.Program`, a context manager that ends it.

        ``program`` without a folder is looked for beside ``ntsim``, then on ``PATH``. With
        ``windows`` (the default for Ambrel), the call returns once the program's windows are
        reachable through ``program.ui``; ``offscreen`` shows them on no display.
        """
        ntsim = self._program
        if ntsim is None:
            try:
                ntsim = find_program()
            except StartError:
                pass
        path = find_platform_program(program, ntsim)
        environment = dict(os.environ)
        if offscreen:
            environment["QT_QPA_PLATFORM"] = "offscreen"
        environment.update(env or {})
        environment["NTSIM_HOST"] = self.socket
        if windows is None:
            windows = os.path.basename(path) == "Ambrel"
        return Program(self, [path, *args], environment, windows, timeout)

    def programs(self) -> list[tuple[int, str]]:
        """(process id, name) of each program whose windows are reachable on the host."""
        return programs_with_windows(self._connection)

    def stop(self) -> Report:
        """Stops the host in the platform's order (new opens refused, requests in progress
        finished, every program's files closed, the drivers unloaded) and returns its
        :class:`Report`, also kept as ``report``. A host of :meth:`start` is waited for and its
        folder removed. Stopping a stopped host returns its report again."""
        if self.report is not None:
            return self.report
        try:
            reply = self._connection.request(wire.MessageType.STOP, b"", wire.MessageType.STOPPED)
            (status,) = wire.fixed(wire.STOPPED, reply)
            text = wire.text_after(wire.STOPPED, reply)
            self.report = Report(status, tuple(text.splitlines()))
        finally:
            self.close()
            self._reap()
        return self.report

    def _reap(self):
        if self._process is None:
            return
        try:
            self._process.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._process.stdout.close()
        self._stderr.close()
        shutil.rmtree(self._folder, ignore_errors=True)
        self._process = None

    @property
    def pid(self) -> int | None:
        """The process id of a host of :meth:`start` while it runs."""
        return self._process.pid if self._process else None

    def close(self):
        """Closes this connection to the host, which goes on serving."""
        self._connection.close()


class DebugFollow(Closing):
    """The host's debug output, line by line, from its start and as it is written, until
    :meth:`close` or the host's stop (whose texts, the drivers' unload among them, come
    first). Iterating yields each line without its line feed; ``text`` holds every line read,
    and ``ended`` says that the host stopped."""

    def __init__(self, socket: str):
        self._connection = Connection(socket)
        self._connection.send(wire.MessageType.READ_DEBUG, wire.READ_DEBUG.pack(1, 0))
        self._pending = b""
        self.text = ""
        self.ended = False

    def readline(self, timeout: float | None = None) -> str | None:
        """The next whole line; ``None`` when none came within ``timeout`` seconds or the host
        stopped."""
        import time as time_module
        deadline = None if timeout is None else time_module.monotonic() + timeout
        while b"\n" not in self._pending:
            left = None if deadline is None else deadline - time_module.monotonic()
            if left is not None and left <= 0:
                return None
            self._connection.settimeout(left)
            try:
                message = self._connection.receive()
            except (TimeoutError, OSError):
                return None
            if message is None or message.type == wire.MessageType.GOODBYE:
                self.ended = True
                return None
            if message.type != wire.MessageType.DEBUG_TEXT:
                raise wire.ProtocolError(f"the host sent message type {message.type:#06x} in the debug output")
            self._pending += message.body
        line, self._pending = self._pending.split(b"\n", 1)
        text = line.decode("utf-8", errors="replace")
        self.text += text + "\n"
        return text

    def until(self, text: str, timeout: float) -> str | None:
        """Reads lines until one that contains ``text``, and returns it; ``None`` when none did
        within ``timeout`` seconds."""
        import time as time_module
        deadline = time_module.monotonic() + timeout
        while True:
            line = self.readline(max(0.0, deadline - time_module.monotonic()))
            if line is None or text in line:
                return line

    def __iter__(self) -> Iterator[str]:
        while True:
            line = self.readline()
            if line is None:
                return
            yield line

    def close(self):
        """Ends the follow."""
        self._connection.close()
