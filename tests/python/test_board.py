"""A board's lines from outside: drives, releases, watches and recordings, on real hosts."""

import os
import subprocess

import pytest

import ntsim
from conftest import machine


SETS = [
    # machine, assignments, ports as they read after
    ("default.toml", {"B": 0x5A}, {"A": 0xFF, "B": 0x5A, "C": 0xFF}),
    ("default.toml", {"A0": 0, "C7": 0}, {"A": 0xFE, "B": 0xFF, "C": 0x7F}),
    ("default.toml", {"A": 0x0F, "A7": 0}, None),  # refused: A7 named twice
    ("loopback.toml", {"A": 0x3C}, {"A": 0x3C, "B": 0x3C, "C": 0xFF}),
    ("two-boards.toml", {"C": 0}, {"A": 0xFF, "B": 0xFF, "C": 0x00}),
]


@pytest.mark.parametrize("ntsim_host, assignments, ports", [(machine(m), a, p) for m, a, p in SETS],
                         indirect=["ntsim_host"],
                         ids=[f"{m}-{'-'.join(map(str, a))}" for m, a, _ in SETS])
def test_set_drives_the_outside_and_release_lets_go(ntsim_host, board, assignments, ports):
    if ports is None:
        with pytest.raises(ValueError):
            board.set(assignments)
        assert board.lines().port("A") == 0xFF  # nothing of a refused set was sent
        return
    after = board.set(**{str(k): v for k, v in assignments.items()})
    assert {port: after.port(port) for port in "ABC"} == ports
    assert board.lines() == after
    named = [str(name) for name in assignments]
    assert all(after[f"{n}0" if len(n) == 1 else n].source in ("outside", "loopback") for n in named)
    released = board.release(*named)
    assert all(line.source == "pull-up" and line.level == 1 for line in released)


def test_lines_say_role_latch_level_and_source(board, library):
    library("dir", "0x8b", "write", "0", "0x5a")  # A an output, B and C inputs
    board.set(C0=0)
    lines = board.lines()
    assert (lines["A1"].direction, lines["A1"].latch, lines["A1"].level, lines["A1"].source) == ("output", 1, 1, "board")
    assert (lines["C0"].role, lines["C0"].level, lines["C0"].source) == ("input", 0, "outside")
    assert (lines["B3"].role, lines["B3"].source) == ("input", "pull-up")
    assert lines.latches("A") == 0x5A and len(lines) == 24 and lines[8].line == "B0"


def test_a_line_the_board_drives_keeps_its_level_and_a_warning_says_so(board, library):
    library("dir", "0x8b", "write", "0", "0x01")
    with pytest.warns(ntsim.LineKeptWarning) as warned:
        after = board.set(A0=0, A1=1, B0=0)
    assert [str(w.message) for w in warned] == ["board0 A0 is driven by the board: it stays 1",
                                                "board0 A1 is driven by the board: it stays 0"]
    assert after.port("A") == 0x01 and after.port("B") == 0xFE


def test_a_watch_hears_every_change_after_it_began(board, library):
    with board.watch("A", "C7") as watch:
        assert watch.boards[0].port("A") == 0xFF
        library("dir", "0x8b", "write", "0", "0x5a")
        board.set(C7=0, C6=0)
        heard = [watch.get(5) for _ in range(13)]
    # Making A an output drives its latch, 0, onto the pulled-up lines; the write raises four;
    # C6 is not watched.
    changes = sorted((e.line, e.before, e.after, e.source) for e in heard if e is not None)
    assert changes == sorted([(f"A{b}", 1, 0, "board") for b in range(8)] +
                             [(f"A{b}", 0, 1, "board") for b in (1, 3, 4, 6)] + [("C7", 1, 0, "outside")])
    assert all(e.nanoseconds >= watch.start for e in heard)


def test_a_watch_ends_when_the_host_stops(ntsim_host):
    watch = ntsim_host.board(0).watch()
    ntsim_host.stop()
    assert list(watch) == [] and watch.ended and watch.why == "the host stopped"
    watch.close()


def test_a_recording_has_the_cycles_and_changes_in_order_and_reads_back_with_sigrok(board, library, tmp_path):
    trace = tmp_path / "trace.vcd"
    with board.record(vcd=trace) as recording:
        library("dir", "0x80", "write", "0", "0x11", "write", "1", "0x22", "read", "0")
    writes = [(c.offset, c.value) for c in recording.cycles if c.write]
    assert writes == [(3, 0x80), (0, 0x11), (1, 0x22)]
    assert [(c.offset, c.value) for c in recording.cycles if not c.write] == [(0, 0x11)]
    # A cycle comes before the changes it causes.
    first_change = recording.events.index(recording.changes[0])
    assert recording.events[first_change - 1] == recording.cycles[0]
    times = [event.nanoseconds for event in recording.events]
    assert times == sorted(times) and recording.start <= times[0] <= recording.end

    csv = subprocess.run([os.environ.get("SIGROK_CLI", "sigrok-cli"), "-I", "vcd", "-i", str(trace), "-O", "csv"],
                         capture_output=True, text=True, timeout=30)
    assert csv.returncode == 0, csv.stderr
    rows = [[int(c) for c in line.split(",")] for line in csv.stdout.splitlines() if line[:1].isdigit()]
    a = lambda row: sum(row[bit] << bit for bit in range(8))
    b = lambda row: sum(row[8 + bit] << bit for bit in range(8))
    assert (a(rows[0]), b(rows[0])) == (0xFF, 0xFF) and (a(rows[-1]), b(rows[-1])) == (0x11, 0x22)
    # The write strobe (the last variable) high with the data lines holding each value written.
    data = lambda row: sum(row[28 + bit] << bit for bit in range(8))
    assert [data(row) for row in rows if row[37]][::1] and {0x80, 0x11, 0x22} <= {data(r) for r in rows if r[37]}


def test_wait_is_true_when_the_lines_hold_and_false_at_its_timeout(ntsim_host, board):
    import threading
    assert board.wait(A=0xFF, timeout=1)                       # at once: they already hold
    assert not board.wait(A0=0, timeout=0.1)
    later = threading.Timer(0.1, lambda: ntsim_host.board(0).set(A0=0, B7=0))
    later.start()
    try:
        assert board.wait(A0=0, B7=0, timeout=5)
    finally:
        later.join()
    assert not board.wait(A0=0, B7=1, timeout=0.1)            # together, not each alone
    with pytest.raises(ntsim.HostError, match="no board 2"):
        ntsim_host.board(2).wait(A0=1)


def test_a_pulse_gives_the_lines_back_what_the_outside_did_before(board):
    board.set(A0=0)
    with board.watch("A0", "A1") as watch:
        schedule = board.pulse(A0=1, A1=0, seconds=0.005)
        assert schedule.last_step - schedule.start >= 5_000_000
        heard = [watch.get(5) for _ in range(4)]
    assert [change_words(e) for e in heard] == ["A0 0->1 outside", "A1 1->0 outside",
                                                "A0 1->0 outside", "A1 0->1 pull-up"]
    assert heard[2].nanoseconds - heard[0].nanoseconds >= 5_000_000


def test_a_sequence_played_forever_ends_with_its_schedule(board):
    with board.watch("C0") as watch:
        with board.sequence([(0, {"C0": 0}), (0.001, {"C0": 1})], end=0.002, rounds=0, wait=False) as schedule:
            assert watch.until(lambda e: e.after == 0, timeout=5) and watch.until(lambda e: e.after == 0, timeout=5)
            assert not schedule.done(timeout=0.01)
        watch.settle(0.05)
        watch.take()
        watch.settle(0.05)
        assert watch.take() == []                   # no step after the end of its connection


@pytest.mark.parametrize("call, text", [
    (lambda b: b.pulse(A0=1, seconds=0), "more than no time"),
    (lambda b: b.pulse(seconds=0.1), "name at least one"),
    (lambda b: b.sequence([(0.002, {"A0": 1}), (0.001, {"A0": 0})]), "order of their times"),
    (lambda b: b.sequence([(0, {"A0": 1})], rounds=2), "needs its end"),
    (lambda b: b.sequence([(0, {"A0": 1}), (0.002, {"A0": 0})], end=0.001, rounds=2), "after the last step"),
    (lambda b: b.sequence([]), "at least one step"),
    (lambda b: b.sequence([(0, ntsim.Release("D"))]), "sequence: D: no such port"),
])
def test_plans_that_mean_nothing_are_refused_before_they_are_sent(board, call, text):
    with pytest.raises(ntsim.UsageError, match=text):
        call(board)


def change_words(change) -> str:
    return str(change).split(" ", 2)[2]
