// The CPU time that a process has taken, as the scheduler counts it.
#pragma once

#include <optional>

#include <sys/types.h>

// CPU time of every thread of a process, in nanoseconds; none when a thread's could not be read
// (no such process, or a kernel without scheduler statistics): a time not read is no zero.
std::optional<double> CpuTime(pid_t pid);
