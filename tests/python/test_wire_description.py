"""The package's copy of the protocol's numbers and layouts is the protocol's own: each message
type it knows has the description's number, and each layout it packs has the size that the
description gives that message's fixed part or records."""

import json
import os
import re
import subprocess

import pytest

from ntsim import clock, schedule, wire


@pytest.fixture(scope="module")
def description():
    done = subprocess.run([os.environ["WIRE_DESCRIPTION"]], capture_output=True, text=True, timeout=20, check=True)
    return json.loads(done.stdout)


def by_name(description):
    """Each message under the name that the package gives it: Hello is HELLO, ReadLines READ_LINES."""
    return {re.sub(r"(?<!^)(?=[A-Z])", "_", message["name"]).upper(): message for message in description["messages"]}


def test_every_type_the_package_knows_has_the_descriptions_number(description):
    messages = by_name(description)
    for member in wire.MessageType:
        assert member.name in messages, f"the description has no message {member.name}"
        assert member.value == messages[member.name]["type"], member.name


# Each layout of the package, with the message it is part of: its fixed part, or its records.
LAYOUTS = [
    (wire.HELLO.size, "HELLO", "fixed"),
    (wire.WELCOME.size, "WELCOME", "fixed"),
    (wire.REFUSED.size, "REFUSED", "fixed"),
    (wire.STOPPED.size, "STOPPED", "fixed"),
    (wire.FAILED.size, "FAILED", "fixed"),
    (wire.READ_LINES.size, "READ_LINES", "fixed"),
    (wire.LINES.size, "LINES", "fixed"),
    (wire.BOARD_RECORD_SIZE, "LINES", "record"),
    (wire.DRIVE_LINES.size, "DRIVE_LINES", "fixed"),
    (wire.DRIVE_RECORD.size, "DRIVE_LINES", "record"),
    (wire.READ_BOARDS.size, "READ_BOARDS", "fixed"),
    (wire.BOARDS.size, "BOARDS", "fixed"),
    (wire.BOARD_SETTINGS.size, "BOARDS", "record"),
    (wire.READ_NAMES.size, "READ_NAMES", "fixed"),
    (wire.NAMES.size, "NAMES", "fixed"),
    (wire.NAME_RECORD.size, "NAMES", "record"),
    (wire.WATCH.size, "WATCH", "fixed"),
    (wire.WATCHING.size, "WATCHING", "fixed"),
    (wire.EVENTS.size, "EVENTS", "fixed"),
    (wire.EVENT_RECORD.size, "EVENTS", "record"),
    (wire.WAIT_LINES.size, "WAIT_LINES", "fixed"),
    (wire.LINES_HELD.size, "LINES_HELD", "fixed"),
    (wire.READ_DEBUG.size, "READ_DEBUG", "fixed"),
    (wire.PROGRAMS.size, "PROGRAMS", "fixed"),
    (wire.WINDOW_REQUEST.size, "WINDOW_REQUEST", "fixed"),
    (wire.WINDOW_ANSWER.size, "WINDOW_ANSWER", "fixed"),
    (clock.CLOCK_TIME.size, "CLOCK_TIME", "fixed"),
    (clock.SPAN.size, "ADVANCE_CLOCK", "fixed"),
    (clock.SPAN.size, "RUN_CLOCK", "fixed"),
    (schedule.SCHEDULE.size, "SCHEDULE", "fixed"),
    (schedule.STEP.size, "SCHEDULE", "record"),
    (schedule.SCHEDULED.size, "SCHEDULED", "fixed"),
    (schedule.SCHEDULE_DONE.size, "SCHEDULE_DONE", "fixed"),
]


@pytest.mark.parametrize("size, message, part", LAYOUTS, ids=[f"{m} {p}" for _, m, p in LAYOUTS])
def test_each_layout_has_the_descriptions_size(description, size, message, part):
    assert size == by_name(description)[message][part]


def test_the_framing_is_the_descriptions(description):
    assert (wire.MAGIC, wire.VERSION, wire.MAX_MESSAGE, wire.HEADER.size) == (
        description["magic"], description["version"], description["maxMessage"], description["header"])
