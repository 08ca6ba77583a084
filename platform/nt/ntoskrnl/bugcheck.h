// The stop of the system when a driver breaks a rule that the platform does not survive (a bug
// check): one line on standard error that says which, then the process ends as a crash, with a
// core where the system keeps them, so that the driver's stack shows where it happened.
#pragma once

namespace ntsim::kernel::detail {

// Writes "ntsim: " and the text, then aborts.
[[noreturn, gnu::format(printf, 1, 2)]] void BugCheck(const char *format, ...);

} // namespace ntsim::kernel::detail
