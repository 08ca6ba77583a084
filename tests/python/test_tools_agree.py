"""The two speakers of the host's protocol, ntsim's commands and this package, agree: the same
scenarios driven through each end in the same lines after every step and the same changes, event
for event, and while the commands drive, both watch the same host and decode the same events."""

import json
import os
import signal
import subprocess
import warnings

import pytest

import ntsim
from conftest import machine, run_bounded

# Each step: ("set", {...}), ("release", [...]), ("wait", {...}, holds), ("program", [words]),
# ("pulse", {...}, seconds), ("sequence", [(seconds, {...} or Release(...)), ...], end, rounds).
SCENARIOS = {
    "set and release on the default machine": ("default.toml", [
        ("set", {"B": 0x5A}),
        ("set", {"A0": 0, "C7": 0}),
        ("wait", {"B": 0x5A, "A0": 0}, True),
        ("wait", {"A0": 1}, False),
        ("release", ["B"]),
        ("pulse", {"A0": 1, "B2": 0}, 0.005),               # A0 goes back to its drive, B2 to the pull-up
        ("release", []),
    ]),
    "the loopback cable carries a port's drive and a program's writes": ("loopback.toml", [
        ("set", {"A": 0x3C}),
        ("wait", {"B": 0x3C}, True),
        ("program", ["dir", "0x8b", "write", "0", "0xc3"]),   # A an output, B and C inputs
        ("wait", {"B": 0xC3}, True),
        ("set", {"C3": 0, "A0": 0}),
        ("release", ["A", "C3"]),
        ("sequence", [(0, {"C": 0x0F}), (0.002, {"C0": 1, "C7": 1}), (0.004, ntsim.Release("C"))], 0.005, 2),
        ("program", ["dir", "0x89", "write", "0", "0xf0", "write", "1", "0x3c"]),   # tied outputs fight
    ]),
    "the rig's names stand for its lines and ports": ("test-rig.toml", [
        ("set", {"inputs": 0x5A}),
        ("wait", {"strobe": 0, "B0": 0}, True),
        ("program", ["dir", "0x8b", "write", "0", "0x01"]),   # A an output: done, A0, high
        ("wait", {"done": 1}, True),
        ("pulse", {"strobe": 1}, 0.002),
        ("release", ["inputs"]),
        ("sequence", [(0, {"strobe": 0}), (0.001, ntsim.Release("strobe"))], 0.002, 1),
    ]),
    "two boards, each its own lines": ("two-boards.toml", [
        ("set", {"C": 0x0F}),
        ("wait", {"C4": 1, "C3": 1}, False),
        ("release", ["C0", "C1"]),
        ("program", ["dir", "0x80", "write", "2", "0x99"]),   # every port an output
        ("set", {"C": 0}),
    ]),
}


def words(assignments):
    return [f"{name}={value}" for name, value in assignments.items()]


def sequence_text(steps, end, rounds):
    """A sequence as `ntsim sequence` reads it."""
    at = lambda seconds: f"{round(seconds * 1e6)}us"
    lines = [f"at {at(t)} release {' '.join(what.names)}" if isinstance(what, ntsim.Release)
             else f"at {at(t)} {' '.join(words(what))}" for t, what in steps]
    return "\n".join(lines + [f"at {at(end)} end", f"repeat {rounds}"]) + "\n"


def lines_json(info: ntsim.BoardInfo, lines: ntsim.Lines) -> dict:
    """A board's settings and lines as `ntsim lines --json` gives them."""
    return {"board": lines.board, "slot": lines.slot, "driverSlot": info.driver_slot, "base": info.base,
            "irq": info.irq, "enabled": info.enabled, "lines": [line.as_json() for line in lines]}


def change_words(change) -> str:
    """A change without its time: "board0 A3 0->1 board"."""
    return str(change).split(" ", 1)[1]


def program(socket, words_):
    done = run_bounded([os.environ["BOARD_CLIENT"], "open", "0", *words_, "close"],
                       env=dict(os.environ, NTSIM_HOST=socket))
    assert done.returncode == 0, done.stdout + done.stderr


def through_the_commands(host, steps):
    """The scenario through ntsim's commands, watched by `ntsim watch` and by the package at once."""
    ntsim_program = os.environ["NTSIM_PROGRAM"]
    socket = ["--socket", host.socket]
    tool_watch = subprocess.Popen([ntsim_program, "watch", *socket], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
    json_watch = subprocess.Popen([ntsim_program, "watch", "--json", *socket], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
    try:
        assert "watching since" in tool_watch.stderr.readline()
        assert "watching since" in json_watch.stderr.readline()
        package_watch = ntsim.Watch(host.socket)
        after, waits = [], []
        for step in steps:
            kind = step[0]
            if kind == "set":
                done = run_bounded([ntsim_program, "set", *socket, *words(step[1])])
            elif kind == "release":
                done = run_bounded([ntsim_program, "release", *socket, *step[1]])
            elif kind == "wait":
                done = run_bounded([ntsim_program, "wait", *socket, *words(step[1]), "--timeout", "200ms"])
                waits.append(done.returncode == 0)
            elif kind == "pulse":
                done = run_bounded([ntsim_program, "pulse", *socket, *words(step[1]), "--for",
                                    f"{round(step[2] * 1e6)}us"])
            elif kind == "sequence":
                done = subprocess.run([ntsim_program, "sequence", *socket, "-"], input=sequence_text(*step[1:]),
                                      capture_output=True, text=True, timeout=20)
            else:
                program(host.socket, step[1])
                done = None
            assert done is None or done.returncode == 0 or (kind == "wait" and done.returncode == 1), done.stderr
            shown = run_bounded([ntsim_program, "lines", "--json", *socket])
            assert shown.returncode == 0, shown.stderr
            after.append(json.loads(shown.stdout)["boards"])
        package_watch.settle(0.1)
        package_watch.close()
        heard = package_watch.take()
    finally:
        tool_watch.send_signal(signal.SIGINT)
        json_watch.send_signal(signal.SIGINT)
        printed, _ = tool_watch.communicate(timeout=10)
        printed_json, _ = json_watch.communicate(timeout=10)
    return after, waits, heard, printed.splitlines(), [json.loads(line) for line in printed_json.splitlines()]


def through_the_package(host, steps):
    """The same scenario through the package alone."""
    board = host.board(0)
    after, waits = [], []
    with ntsim.Watch(host.socket) as watch:
        for step in steps:
            kind = step[0]
            if kind == "set":
                board.set(step[1])
            elif kind == "release":
                board.release(*step[1])
            elif kind == "wait":
                waits.append(board.wait(step[1], timeout=0.2))
            elif kind == "pulse":
                board.pulse(step[1], seconds=step[2])
            elif kind == "sequence":
                board.sequence(step[1], end=step[2], rounds=step[3])
            else:
                program(host.socket, step[1])
            after.append([lines_json(each.info(), each.lines()) for each in host.boards()])
        watch.settle(0.1)
        heard = watch.take()
    return after, waits, heard


@pytest.mark.parametrize("name", SCENARIOS)
def test_the_commands_and_the_package_agree_event_for_event(name):
    machine_file, steps = SCENARIOS[name]
    with ntsim.Host.start(machine=machine(machine_file)) as host:
        tool_after, tool_waits, heard, printed, printed_json = through_the_commands(host, steps)
    with ntsim.Host.start(machine=machine(machine_file)) as host:
        package_after, package_waits, package_heard = through_the_package(host, steps)

    # The same events of one host, decoded by each speaker, times and all.
    assert [str(change) for change in heard] == printed
    assert [change.as_json() for change in heard] == printed_json
    assert heard, "the scenario changed no line"
    # The same scenario through each speaker: the same lines after each step, the same changes.
    assert package_after == tool_after
    assert package_waits == tool_waits == [step[2] for step in steps if step[0] == "wait"]
    assert [change_words(c) for c in package_heard] == [change_words(c) for c in heard]


# Two boards whose names overlap: "lamp" is a line of each.
NAMED_BOARDS = """
[[slot]]
number = 0
pos = [0x51, 0x03, 0x00, 0x00]
names = { A0 = "motor", B = "sensors", C7 = "lamp" }
[[slot]]
number = 1
pos = [0x71, 0x04, 0x00, 0x00]
names = { A0 = "lamp", C = "valves", B3 = "door" }
"""

# Each step: the command, --board (None: not given) and its words, in turn on one host.
NAMED_STEPS = [
    ("set", None, ["motor=0", "lamp=0"]),          # lamp: board0's, as motor chose board0
    ("set", None, ["door=0", "lamp=0"]),           # lamp: board1's
    ("set", None, ["valves=15", "C7=0"]),          # a port's name takes the port's lines to board1
    ("set", 0, ["sensors=90", "lamp=1"]),
    ("release", None, ["door", "valves"]),
    ("set", None, ["valve=1"]),
    ("set", None, ["motor=2"]),
    ("set", None, ["sensors=256"]),
    ("set", None, ["motor=1", "door=1"]),
    ("set", None, ["lamp=1"]),
    ("set", 0, ["door=1"]),
    ("set", None, ["D=1"]),
    ("set", None, ["A9=1"]),
    ("set", None, ["motor=1", "A0=0"]),
    ("release", None, ["Motor"]),                  # exactly, case and all
    ("release", None, ["sensors", "B1"]),
]


def test_names_take_a_call_to_their_board_and_are_refused_in_the_commands_words():
    ntsim_program = os.environ["NTSIM_PROGRAM"]
    with ntsim.Host.start(machine_text=NAMED_BOARDS) as tools_host, \
            ntsim.Host.start(machine_text=NAMED_BOARDS) as package_host:
        for command, board, step in NAMED_STEPS:
            given = [] if board is None else ["--board", str(board)]
            done = run_bounded([ntsim_program, command, "--socket", tools_host.socket, *given, *step])
            said = None
            try:
                if command == "set":
                    package_host.board(board).set({w.split("=")[0]: int(w.split("=")[1]) for w in step})
                else:
                    package_host.board(board).release(*step)
            except ntsim.UsageError as error:
                said = f"ntsim: {error}".replace("(host.board(N))", "(--board N)")
            assert (done.returncode, said) == (2, done.stderr.splitlines()[0]) if said else done.returncode == 0, \
                (step, said, done.stderr)
            assert [b.lines() for b in package_host.boards()] == [b.lines() for b in tools_host.boards()], step


# A program's directions and writes on the rig (the loopback cable), then a drive of lines that the
# board drives, that the cable holds, or that tied outputs fight over.
KEPT_STEPS = [
    (["dir", "0x8b", "write", "0", "0xc3"], {"done": 0, "B1": 1, "B2": 0, "C0": 0}),
    (["dir", "0x89", "write", "0", "0xf0", "write", "1", "0x3c"], {"A": 0, "strobe": 1, "C1": 0}),
]


def test_the_lines_that_keep_their_level_are_said_in_the_commands_words():
    ntsim_program = os.environ["NTSIM_PROGRAM"]
    with ntsim.Host.start(machine=machine("test-rig.toml")) as tools_host, \
            ntsim.Host.start(machine=machine("test-rig.toml")) as package_host:
        for program_words, assignments in KEPT_STEPS:
            program(tools_host.socket, program_words)
            program(package_host.socket, program_words)
            done = run_bounded([ntsim_program, "set", "--socket", tools_host.socket, *words(assignments)])
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                package_host.board().set(assignments)
            assert done.returncode == 0 and done.stderr
            assert [f"ntsim: {warned.message}" for warned in caught] == done.stderr.splitlines()


def test_a_recording_names_its_variables_as_ntsim_record_does(tmp_path):
    definitions = lambda text: [line for line in text[:text.index("$enddefinitions")].splitlines()
                                if not line.startswith(("$comment", "$timescale"))]
    with ntsim.Host.start(machine_text=NAMED_BOARDS) as host:
        tools_trace = tmp_path / "tools.vcd"
        record = subprocess.Popen([os.environ["NTSIM_PROGRAM"], "record", "--socket", host.socket, "--vcd",
                                   str(tools_trace)], stderr=subprocess.PIPE, text=True)
        try:
            assert "recording to" in record.stderr.readline()
            with host.record() as recording:
                host.board().set(motor=0)
        finally:
            record.send_signal(signal.SIGINT)
            record.communicate(timeout=10)
    assert record.returncode == 0
    assert definitions(recording.vcd()) == definitions(tools_trace.read_text())
    assert "board1_A0_lamp" in recording.vcd()
