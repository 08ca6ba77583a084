"""The machine's clock from Python: a virtual one stands still until moved, and everything due
on the way runs, exactly on time, before the move returns."""

import os
import threading
import time

import pytest

import ntsim


def test_a_virtual_clock_moves_only_when_told_and_plays_a_pulse_to_the_nanosecond(ntsim_host, board, clock):
    assert clock.now == 0 and clock.virtual and clock.next_due is None
    assert clock.advance(1.5) == 1.5
    with board.watch("A0") as watch:
        pulse = board.pulse(A0=0, seconds=0.01, wait=False)
        assert clock.next_due == pytest.approx(1.51)
        assert not pulse.done(timeout=0.05)              # the clock stands: the pulse is not over
        assert clock.run() == pytest.approx(1.51)         # until nothing is due
        assert pulse.done(timeout=5) and pulse.worst_lateness == 0
        first, second = watch.get(5), watch.get(5)
    assert (first.nanoseconds, first.after, second.nanoseconds, second.after) == (1_500_000_000, 0, 1_510_000_000, 1)
    assert clock.advance(0) == pytest.approx(1.51)


def test_run_stops_at_its_time_and_a_run_without_end_at_its_timeout(ntsim_host, board, clock):
    with board.sequence([(0, {"B0": 0}), (0.001, {"B0": 1})], end=0.002, rounds=0, wait=False):
        assert clock.run(until=0.0105) == pytest.approx(0.0105)
        assert board.lines()["B0"].level == 0               # the 6th round's first step, at 10 ms
        with pytest.raises(TimeoutError):
            clock.run(real_time=0.2)                        # always due again


def test_a_real_clock_runs_on_its_own_and_cannot_be_moved(ntsim_host):
    clock = ntsim_host.clock
    first = clock.now
    assert clock.virtual is False and clock.now > first
    with pytest.raises(ntsim.HostError) as raised:
        clock.advance(1)
    assert raised.value.status_name == "STATUS_INVALID_DEVICE_REQUEST"


# Timed stimulus that ends: on a virtual clock the call returns once the host has it, its first
# step done; the advance plays the rest, each edge at its time.
KEPT = [
    (lambda board: board.pulse(A0=0, seconds=0.01), [(0, 0), (10, 1)]),
    (lambda board: board.pulse(motor=0, seconds=0.01), [(0, 0), (10, 1)]),
    (lambda board: board.sequence([(0, {"A0": 0}), (0.004, {"motor": 1})], end=0.005, rounds=2),
     [(0, 0), (4, 1), (5, 0), (9, 1)]),
]


@pytest.mark.machine(text='[[slot]]\nnumber = 0\npos = [0x51, 0x03, 0x00, 0x00]\nnames = { A0 = "motor" }\n')
@pytest.mark.parametrize("play, edges", KEPT)
def test_stimulus_on_a_virtual_clock_returns_once_the_host_has_it_and_the_advance_plays_it(board, clock, play,
                                                                                           edges):
    with board.watch("A0") as watch:
        # Bounded: a call that waited for the plan to be played would wait for ever on a clock
        # that stands.
        played = []
        caller = threading.Thread(target=lambda: played.append(play(board)), daemon=True)
        caller.start()
        caller.join(10)
        assert played, "the call waits for the plan to be played"
        schedule = played[0]
        assert schedule.kept and board.lines()["A0"].level == 0 and clock.now == 0
        with pytest.raises(ntsim.Error, match="no word of its end"):
            schedule.done()
        schedule.close()                                 # the plan is the host's: it goes on
        assert clock.advance(0.02) == pytest.approx(0.02)
        heard = [watch.get(5) for _ in edges]
    assert [(change.nanoseconds // 1_000_000, change.after) for change in heard] == edges


def test_a_pulse_told_to_wait_returns_once_an_advance_from_elsewhere_played_it(ntsim_host, board, clock):
    def advance_once_the_pulse_is_due():
        with ntsim.Host.connect(ntsim_host.socket) as other:
            for _ in range(1000):
                if other.clock.next_due is not None:
                    other.clock.advance(0.02)
                    return
                time.sleep(0.005)

    mover = threading.Thread(target=advance_once_the_pulse_is_due)
    mover.start()
    try:
        schedule = board.pulse(A0=0, seconds=0.01, wait=True)
    finally:
        mover.join(10)
    assert not schedule.kept and schedule.last_step == 10_000_000 and board.lines()["A0"].level == 1


def test_a_move_that_a_program_holds_past_its_timeout_raises_the_hosts_words(ntsim_host, clock, tmp_path):
    fifo = tmp_path / "tick.fifo"
    os.mkfifo(fifo)
    settings = {"TIMER_PORT": "0", "TIMER_PERIOD": "20", "TIMER_BUSY": "0", "TIMER_FIFO": str(fifo)}
    with ntsim_host.run(os.environ["TIMER_PROGRAM"], env=settings, windows=True) as program:
        for _ in range(1000):
            if "ready" in program.output()[0]:
                break
            time.sleep(0.005)
        # Its first tick, at 20 ms, reads the pipe that nobody writes.
        for move in (lambda: clock.advance(0.1, timeout=0.3), lambda: clock.run(timeout=0.3)):
            with pytest.raises(ntsim.HostError) as raised:
                move()
            assert raised.value.status_name == "STATUS_IO_TIMEOUT"
            assert raised.value.text == f"not idle within 0.300000000 s of real time: {program.pid} " \
                                        "(mfc_timer_program); the clock stands at 0.020000000 s, the due time it reached"
            assert clock.now == pytest.approx(0.02)
        end = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        os.write(end, b"x")
        os.close(end)
        assert clock.advance(0.1, timeout=10) == pytest.approx(0.12)
    with pytest.raises(ntsim.UsageError, match="more than no time"):
        clock.advance(1, timeout=0)


# On a virtual clock a wait's timeout is the machine's time: no real time ends it; an advance
# past it does, unless the lines hold first.
WAITS = [
    (lambda board, clock: clock.advance(0.2), False),
    (lambda board, clock: board.set(A0=0), True),
]


@pytest.mark.parametrize("then, held", WAITS)
def test_a_wait_on_a_virtual_clock_counts_the_machines_time(board, clock, then, held):
    assert board.wait(A0=1, timeout=0.5)                    # at once: they already hold
    answers = []
    waiter = threading.Thread(target=lambda: answers.append(board.wait(A0=0, timeout=0.5)))
    waiter.start()
    try:
        time.sleep(0.6)
        clock.advance(0.4)
        time.sleep(0.1)
        assert answers == []                                # 0.4 s of the machine's time: still waiting
        then(board, clock)
    finally:
        if not answers:
            clock.advance(1)
        waiter.join(10)
    assert answers == [held]
