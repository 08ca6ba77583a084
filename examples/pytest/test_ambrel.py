"""Ambrel's walk-through on a virtual clock: the directions chosen and set, Start, inputs driven
from outside, the poll after 5.5 s of machine time, an LED clicked, Close. The machine's clock
stands still until the test moves it, so the 5.5 s take no time at all."""

import pytest

STATUS = 1018       # the status line
LED_A0 = 1010       # port A's first LED


@pytest.mark.machine("../machines/loopback.toml")
def test_the_walk_through(ambrel, board, clock):
    ui = ambrel.ui
    ui.click(1001)                                     # port A: Output
    ui.click("Set Port Direction")
    assert ui.text(STATUS) == "OnSetPortDirection()  - 8b"
    assert board.lines()["A0"].direction == "output"

    ui.click("Start")                                  # reads every input at once
    assert ui.text(STATUS) == "Port_A(0), Port_B(0), Port_C(ff)"
    board.set(C=0x5A)
    clock.advance(5.4)
    assert ui.text(STATUS) == "Port_A(0), Port_B(0), Port_C(ff)"   # not yet polled again
    clock.advance(0.1)
    assert ui.text(STATUS) == "Port_A(0), Port_B(0), Port_C(5a)"

    ui.click(LED_A0, x=3, y=3)                         # flips A0 and writes port A
    assert board.port("A") == 0x01 and board.port("B") == 0x01   # the cable carries it to B
    assert ui.state(LED_A0)["enabled"]

    ui.click("Close")
    assert ambrel.wait_exit() == 0
