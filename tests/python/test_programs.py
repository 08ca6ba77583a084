"""Programs run on a host, and Ambrel's windows driven through it as a person would."""

import os
import threading
import time

import pytest

import ntsim
import ntsim.programs
from conftest import machine

pytestmark = pytest.mark.machine(machine("loopback.toml"))


def test_ambrel_is_driven_through_its_windows(ntsim_host, ambrel):
    ui = ambrel.ui
    assert (ambrel.pid, "Ambrel") in ntsim_host.programs()
    controls = {c["id"]: c for c in ui.tree()["controls"]}
    assert controls[1036]["text"] == "Start" and controls[1037]["enabled"] is False
    ui.click(1001)                              # port A: Output
    assert ui.state(1001)["checked"] is True
    ui.click("Set Port Direction")
    assert ui.text(1018) == "OnSetPortDirection()  - 8b"
    ntsim_host.board(0).set(C=0xA5)
    ui.click("Start")                           # reads the inputs at once
    assert ui.wait(1018, text=r"Port_C\(a5\)", timeout=2)
    ui.click(1010, x=3, y=3)                    # A0's LED: writes port A, which the cable shows on B
    assert ntsim_host.board(0).wait(A0=1, B0=1, timeout=2)
    assert ui.shot(1010)[:8] == b"\x89PNG\r\n\x1a\n"
    ui.key("Escape")
    assert ambrel.wait_exit() == 0


@pytest.mark.parametrize("action, error, text", [
    (lambda ui: ui.click(1037), ntsim.InputRefused, "click did nothing"),         # Stop while not polling
    (lambda ui: ui.click("No Such Button"), ntsim.WindowError, 'no control "No Such Button"'),
    (lambda ui: ui.text(1018, window="No Such Window"), ntsim.WindowError, 'no window titled "No Such Window"'),
    (lambda ui: ui.key("NoSuchKey"), ntsim.WindowError, "NoSuchKey"),
])
def test_window_requests_that_cannot_be_done_say_why(ambrel, action, error, text):
    with pytest.raises(error, match=text):
        action(ambrel.ui)
    assert ambrel.returncode is None


def test_a_window_wait_that_times_out_is_false_and_says_what_is_there(ambrel):
    waited = ambrel.ui.wait(1018, text="never", timeout=0.2)
    assert not waited and "Device zarn0 opened" in waited.why
    assert ambrel.ui.wait(1036, enabled=True)
    with pytest.raises(ValueError):
        ambrel.ui.wait(1036, enabled=True, checked=True)


def test_a_window_wait_on_a_virtual_clock_ends_at_the_machines_time_not_at_a_real_one(ambrel, clock, monkeypatch):
    monkeypatch.setattr(ntsim.programs, "ANSWER_GRACE", 0.1)      # what real time would end it at
    answers = []
    waiter = threading.Thread(target=lambda: answers.append(ambrel.ui.wait(1018, text="never", timeout=0.2)))
    waiter.start()
    try:
        time.sleep(0.5)
        assert answers == []
    finally:
        clock.advance(0.3)
        waiter.join(10)
    assert len(answers) == 1 and not answers[0] and "Device zarn0 opened" in answers[0].why


def test_a_program_without_windows_runs_to_its_end_with_its_output(ntsim_host):
    with ntsim_host.run(os.environ["BOARD_CLIENT"], "open", "0", "read", "1", "close") as program:
        assert program.wait_exit() == 0
        assert program.output()[0] == "open ok\nread 1 0xff\nclose ok\n"


def test_a_killed_program_leaves_the_host_clean_and_one_that_ends_at_once_says_so(ntsim_host):
    program = ntsim_host.run("Ambrel")
    program.kill()
    assert program.returncode == -9
    with pytest.raises(ntsim.Error, match="ended with status 0 before it showed a window"):
        ntsim_host.run(os.environ["BOARD_CLIENT"], "open", "0", windows=True)
