"""Hosts started, reached and stopped from Python, and what goes wrong on the way."""

import os
import subprocess

import pytest

import ntsim
from conftest import machine, run_bounded


def test_a_started_host_serves_then_reports_and_leaves_nothing():
    with ntsim.Host.start(machine=machine("two-boards.toml")) as host:
        folder = os.path.dirname(host.socket)
        pid = host.pid
        assert [board.number for board in host.boards()] == [0, 1]
        assert host.board(1).port("B") == 0x5A
        assert [host.board(n).info() for n in (0, 1)] == [ntsim.BoardInfo(0, 2, 0x300, 5, True),
                                                         ntsim.BoardInfo(1, 5, 0x400, 7, True)]
        assert host.board(1).info().driver_slot == 6
    assert host.report.clean and host.report.lines == ("unload: nothing left behind",)
    assert not os.path.exists(folder)
    with pytest.raises(ChildProcessError):
        os.waitpid(pid, os.WNOHANG)


@pytest.mark.parametrize("settings, status, said", [
    ({"machine": machine("no-board.toml")}, 1, "load: failed with status c00000c0"),
    ({"machine_text": "[[slot]]\nnumber = 1\n"}, 3, "machine.toml: slot[0].pos: missing"),
    ({"machine": "/nonexistent/machine.toml"}, 3, "/nonexistent/machine.toml"),
])
def test_a_host_that_cannot_serve_says_why(settings, status, said):
    with pytest.raises(ntsim.StartError) as raised:
        ntsim.Host.start(**settings)
    assert raised.value.status == status
    assert said in str(raised.value)


def test_no_program_is_a_start_error(monkeypatch):
    with pytest.raises(ntsim.StartError, match="/nonexistent/ntsim"):
        ntsim.Host.start(program="/nonexistent/ntsim")


def test_connect_reaches_a_running_host_and_stop_reports(socket_folder):
    socket = os.path.join(socket_folder, "up.sock")
    process = subprocess.Popen([os.environ["NTSIM_PROGRAM"], "up", "--socket", socket], stdout=subprocess.PIPE,
                               text=True)
    try:
        assert process.stdout.readline() == f"NTSIM_HOST={socket}\n"
        with ntsim.Host.connect(socket) as host:
            assert host.board(0).port("A") == 0xFF
        # Closing a connection leaves the host serving; a stop from another one ends it.
        host = ntsim.Host.connect(socket)
        assert host.stop().clean
        assert process.wait(10) == 0
    finally:
        process.kill()
        process.wait()


def test_nothing_on_the_socket_and_a_host_that_went_away_are_host_gone(socket_folder):
    with pytest.raises(ntsim.HostGone, match="no host on"):
        ntsim.Host.connect(os.path.join(socket_folder, "nobody.sock"))
    host = ntsim.Host.start()
    board = host.board(0)
    watch = board.watch()
    os.kill(host.pid, 9)
    with pytest.raises(ntsim.HostGone):
        board.lines()
    assert watch.get(5) is None and "died" in watch.why
    watch.close()
    with pytest.raises(ntsim.HostGone):
        host.stop()


def test_requests_the_host_refuses_carry_its_status_and_text(ntsim_host):
    with pytest.raises(ntsim.HostError) as raised:
        ntsim_host.board(3).set(A=1)
    assert raised.value.status == 0xC000000E and raised.value.status_name == "STATUS_NO_SUCH_DEVICE"
    assert raised.value.text == "no board 3 (the machine has 1)"
    # The connection goes on serving after a refusal.
    assert ntsim_host.board(0).port("C") == 0xFF


def test_debug_output_so_far_and_followed(ntsim_host, library):
    assert "DriverEntery()" in ntsim_host.debug_output()
    with ntsim_host.follow_debug_output() as follow:
        assert follow.until("DriverEntery()", timeout=5) is not None
        library("read", "1")
        line = follow.until("IRP_MJ_CLOSE", timeout=5)
        assert line is not None, follow.text
    # A follow ends with the host, after the drivers' unload.
    follow = ntsim_host.follow_debug_output()
    # The host answers a follow with no word of its own: its first text says the follow began,
    # and a stop sent before that may end the connection before the follow is served.
    assert follow.readline(timeout=5) is not None
    ntsim_host.stop()
    assert follow.until("never printed", timeout=5) is None and follow.ended
    assert "ZarnUnload" in follow.text
    follow.close()


def test_a_host_ends_with_the_test_run_that_started_it_however_it_ends():
    import shutil
    import sys
    import time
    starter = subprocess.Popen([sys.executable, "-c", "import ntsim, sys, time\n"
                                "host = ntsim.Host.start()\nprint(host.pid, host.socket, flush=True)\n"
                                "time.sleep(60)"], stdout=subprocess.PIPE, text=True)
    try:
        pid, socket = starter.stdout.readline().split()
        pid = int(pid)
    finally:
        starter.kill()
        starter.wait()
    try:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.02)
        os.kill(pid, 9)
        pytest.fail(f"the host {pid} outlived the process that started it")
    finally:
        shutil.rmtree(os.path.dirname(socket))   # what the killed run could not remove
