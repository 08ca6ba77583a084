"""A program that mirrors its inputs to its outputs, tested from outside the board: the test
drives port A's lines and waits for port B to follow, then asks the program to end."""

import pytest


@pytest.mark.parametrize("value", [0x5A, 0x01, 0xFF, 0x81])
def test_the_outputs_follow_the_inputs(ntsim_host, board, mirror_program, value):
    board.set(A=0)
    with ntsim_host.run(mirror_program) as mirror:
        assert board.wait(B=0, timeout=2)          # port B, pulled up until the program drives it
        board.set(A=value)
        assert board.wait(B=value, timeout=2)
        assert board.lines()["B0"].source == "board"
        board.set(C0=0)                            # the program's signal to end
        assert mirror.wait_exit() == 0
    assert f"mirrored 0x{value:02x}" in mirror.output()[0]


def test_a_short_pulse_is_seen_and_followed_back(ntsim_host, board, mirror_program):
    board.set(A=0xF0)
    with ntsim_host.run(mirror_program) as mirror:
        assert board.wait(B=0xF0, timeout=2)
        with board.watch("B3") as watch:
            board.pulse(A3=1, seconds=0.05)
            assert [e.after for e in (watch.get(2), watch.get(2))] == [1, 0]
        board.set(C0=0)
        assert mirror.wait_exit() == 0
