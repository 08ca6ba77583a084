// `ntsim lines`: each board's 24 lines as a table for people, or as JSON for scripts.
#pragma once

#include <ntsim/host_outside.h>
#include <ntsim/machine.h>

#include <array>
#include <span>
#include <string>

namespace ntsim::tool {

using BoardLines = host::BoardLines;

// What the chip makes of a line: "input", "output", "bidirectional", and for a handshake line
// its signal after the direction, "input STBA".
std::string RoleText(const Ppi8255::LineRole &role);

// One row a line, under a heading:
//   BOARD  SLOT  LINE  ROLE           MODE  LATCH  LEVEL  SET BY
//   0      0     A0    input          0     0      1      pull-up
std::string LinesTable(std::span<const BoardLines> boards);

// {"boards":[{"board":0,"slot":0,"lines":[{"line":"A0","port":"A","bit":0,"direction":"input",
//  "mode":0,"signal":null,"latch":0,"level":1,"source":"pull-up"}, ...]}]}, on one line.
std::string LinesJson(std::span<const BoardLines> boards);

} // namespace ntsim::tool
