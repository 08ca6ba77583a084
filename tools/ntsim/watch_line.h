// `ntsim watch`: one line per change of a line's level, with the time since the host started
// and who set the new level: "12.345 board0 A3 0->1 board".
#pragma once

#include "ntsim/host_outside.h"
#include "ntsim/machine.h"

#include <cstdint>
#include <span>
#include <string>

namespace ntsim::tool {

// `nanoseconds` since the host started; the change's slot is not shown, `board` is. A line that
// the machine file names (or whose port it names) shows the name after it: "board0 A3 (motor)".
std::string WatchLine(uint64_t nanoseconds, unsigned board, const LineChange &change,
                      std::span<const host::LineNameOf> names = {});
// The same as one JSON object, with the words of the line above and the names as `lines` gives them:
// {"time":12.345678901,"board":0,"line":"A3","port":"A","bit":3,"from":0,"to":1,"source":"board",
//  "contended":false,"name":"motor","portName":null}
std::string WatchJson(uint64_t nanoseconds, unsigned board, const LineChange &change,
                      std::span<const host::LineNameOf> names = {});

} // namespace ntsim::tool
