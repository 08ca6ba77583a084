"""The machine's clock from Python: a virtual one stands still until moved, and everything due
on the way runs, exactly on time, before the move returns."""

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
            clock.run(timeout=0.2)                          # always due again


def test_a_real_clock_runs_on_its_own_and_cannot_be_moved(ntsim_host):
    clock = ntsim_host.clock
    first = clock.now
    assert clock.virtual is False and clock.now > first
    with pytest.raises(ntsim.HostError) as raised:
        clock.advance(1)
    assert raised.value.status_name == "STATUS_INVALID_DEVICE_REQUEST"
