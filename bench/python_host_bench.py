"""Times the Python package against ntsim's commands on one host, and the pytest examples' wall
time, for zarn_bench's table: prints one line per measurement, its name and the nanoseconds of
each repetition.

usage: python_host_bench.py NTSIM_PROGRAM EXAMPLES_DIR [REPETITIONS]
"""

import os
import subprocess
import sys
import time

import ntsim

PAIRS = 1000


def python_pairs(board):
    """1,000 drives and reads of the lines, from Python on one connection."""
    began = time.perf_counter_ns()
    for n in range(PAIRS):
        board.set(A=n & 0xFF)
        board.lines()
    return time.perf_counter_ns() - began


def tool_processes(program, socket):
    """The same work as 2,000 processes of ntsim's commands."""
    began = time.perf_counter_ns()
    for n in range(PAIRS):
        subprocess.run([program, "set", "--socket", socket, f"A={n & 0xFF}"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([program, "lines", "--socket", socket, "--board", "0"], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter_ns() - began


def examples(folder):
    """pytest over the examples, from its start to its end."""
    began = time.perf_counter_ns()
    subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", folder], check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    return time.perf_counter_ns() - began


def main():
    program, folder = sys.argv[1], sys.argv[2]
    repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    measured = {"python_pairs": [], "tool_processes": [], "examples": []}
    with ntsim.Host.start(program=program) as host:
        board = host.board(0)
        # In turns, so that a noisy machine touches each alike.
        for _ in range(repetitions):
            measured["python_pairs"].append(python_pairs(board))
            measured["tool_processes"].append(tool_processes(program, host.socket))
            measured["examples"].append(examples(folder))
    for name, values in measured.items():
        print(name, *values)


if __name__ == "__main__":
    main()
