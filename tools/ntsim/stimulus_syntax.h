// Timed stimulus as the commands take it, made into plans for the host to play:
//   pulse:    the assignments at once, and the lines given back after the pulse's length;
//   toggle:   the assignments at once, then the lines inverted after each period of a list
//             (`100ms,50ms`), over and over, or once through when the last period is 0;
//   sequence: lines of a text, `at DURATION ASSIGNMENT...`, `at DURATION release PORT|LINE...`,
//             `at DURATION end` (the length of a round), `repeat N` or `repeat forever`;
//             `#` starts a comment.
// The lines are named as line_syntax.h takes them, and all of one plan are of the board of
// `naming`.
#pragma once

#include "line_syntax.h"

#include <ntsim/host_outside.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ntsim::tool {

std::optional<host::TimedPlan> PulsePlan(std::span<const std::string> words, std::chrono::nanoseconds length,
                                         Naming &naming, std::string &error);
std::optional<host::TimedPlan> TogglePlan(std::string_view periods, std::span<const std::string> words,
                                          Naming &naming, std::string &error);
std::optional<host::TimedPlan> SequencePlan(std::string_view text, Naming &naming, std::string &error);

} // namespace ntsim::tool
