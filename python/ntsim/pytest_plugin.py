"""pytest fixtures for tests of programs on the simulated machine (loaded by entry point when
the package is installed; ``-p ntsim.pytest_plugin`` otherwise).

- ``ntsim_host``: a host of the test's own (:meth:`ntsim.Host.start`), stopped after the test;
  the test fails when the drivers left something behind. The machine comes from the ``machine``
  marker (``@pytest.mark.machine("loopback.toml")``, a path from the test file's folder, or
  ``@pytest.mark.machine(text="[[slot]] ...")``) or from an indirect parameter
  (``@pytest.mark.parametrize("ntsim_host", ["a.toml", "b.toml"], indirect=True)``); the
  default machine otherwise.
- ``board``: board 0 of that host.
- ``clock``: the host's :class:`ntsim.Clock`; a test that asks for it gets a host on a virtual
  clock (at 0, standing still until the test moves it).
- ``ambrel``: Ambrel running on that host, offscreen (an :class:`ntsim.Program`: ``ambrel.ui``
  clicks, keys, reads texts and states, waits, takes pictures).

When a test fails, its report shows the host's debug output and the last events of its boards.
``--ntsim PATH`` (or ``NTSIM_PROGRAM``) names the ``ntsim`` program to start.
"""

from __future__ import annotations

import os

import pytest

from .errors import Error
from .events import Watch
from .host import Host

LAST_EVENTS = 30
LAST_DEBUG_LINES = 60

_host_key = pytest.StashKey["_Observed"]()


def pytest_addoption(parser):
    group = parser.getgroup("ntsim", "the simulated machine's host")
    group.addoption("--ntsim", dest="ntsim_program", metavar="PATH",
                    help="the ntsim program that starts each test's host (default: $NTSIM_PROGRAM, else ntsim on PATH)")


def pytest_configure(config):
    config.addinivalue_line("markers", "machine(path=None, *, text=None): the machine file (or its text) that "
                                       "the test's ntsim_host boots")


class _Observed:
    """A test's host with a watch of its last events, for the report of a failure."""

    def __init__(self, host: Host):
        self.host = host
        self.watch: Watch | None = None
        try:
            self.watch = Watch(host.socket, changes=True, cycles=True, keep=LAST_EVENTS)
        except Error:
            pass

    def last_events(self) -> list:
        if self.watch is None:
            return []
        self.watch.settle(0.02, 0.2)
        return self.watch.take()

    def close(self):
        if self.watch is not None:
            self.watch.close()


def _machine(request) -> dict:
    if hasattr(request, "param"):
        param = request.param
        return dict(param) if isinstance(param, dict) else {"machine": param}
    marker = request.node.get_closest_marker("machine")
    if marker is None:
        return {}
    if "text" in marker.kwargs:
        return {"machine_text": marker.kwargs["text"]}
    path = marker.args[0] if marker.args else marker.kwargs.get("path")
    if path is not None and not os.path.isabs(path):
        path = os.path.join(os.path.dirname(str(request.node.path)), path)
    return {"machine": path}


@pytest.fixture
def ntsim_host(request):
    """A host of the test's own, on the machine of the ``machine`` marker or parameter; stopped
    after the test, which fails if the drivers left something behind."""
    settings = _machine(request)
    if "clock" in request.fixturenames:
        settings.setdefault("clock", "virtual")
    program = request.config.getoption("ntsim_program", None)
    host = Host.start(program=program, **settings)
    observed = _Observed(host)
    request.node.stash[_host_key] = observed
    try:
        yield host
    finally:
        observed.close()
        del request.node.stash[_host_key]
        report = host.stop()
    if not report.clean:
        pytest.fail(f"the host stopped with status {report.status}:\n{report}", pytrace=False)


@pytest.fixture
def board(ntsim_host):
    """Board 0 of the test's host."""
    return ntsim_host.board(0)


@pytest.fixture
def clock(ntsim_host):
    """The clock of the test's host, a virtual one: it stands still until the test advances it."""
    return ntsim_host.clock


@pytest.fixture
def ambrel(ntsim_host):
    """Ambrel running on the test's host, offscreen, its windows reachable as ``ambrel.ui``; ended
    after the test if it still runs."""
    with ntsim_host.run("Ambrel") as program:
        yield program


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    observed = item.stash.get(_host_key, None)
    if observed is None or not report.failed or report.when != "call":
        return
    try:
        text = observed.host.debug_output()
        lines = text.splitlines()
        shown = lines[-LAST_DEBUG_LINES:]
        header = f"(the last {len(shown)} of {len(lines)} lines)\n" if len(lines) > len(shown) else ""
        report.sections.append(("ntsim debug output", header + "\n".join(shown)))
        events = observed.last_events()
        report.sections.append(("ntsim last events", "\n".join(str(event) for event in events) or "(none)"))
    except (Error, OSError) as error:
        # A test that failed because its host went away must still get its own report.
        report.sections.append(("ntsim", f"the host could not be asked: {error}"))
