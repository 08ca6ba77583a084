// What the panel needs of a board: its lines as they stand, and a way to drive the outside end
// of one of them. The host's client serves it for `ntsim panel`; tests serve it with a fake.
#pragma once

#include "ntsim/machine.h"

#include <array>
#include <optional>
#include <string>

namespace ntsim::panel {

using BoardLineStates = std::array<LineState, kLineCount>;

// The names that the machine file gives the board's ports and lines (port A's bit 0 first): ""
// where it gives none.
struct BoardNames {
    std::array<std::string, kPortCount> ports;
    std::array<std::string, kLineCount> lines;
};

class PanelBoard {
public:
    virtual ~PanelBoard() = default;
    // "board0": how the window names the board.
    virtual std::string Name() const = 0;
    // The board's 24 lines now, port A's bit 0 first; nothing, with `why` set, when they cannot
    // be had (the host went away).
    virtual std::optional<BoardLineStates> Lines(std::string &why) = 0;
    // The names of the board's ports and lines; none when they cannot be had. Asked when the panel
    // opens and whenever the board answers again after it could not be reached (a new host may
    // run another machine file).
    virtual BoardNames Names() = 0;
    // Drives or releases the outside end of lines of the board (the drive's slot is ignored);
    // false, with `why` set, when that could not be done.
    virtual bool Drive(const OutsideDrive &drive, std::string &why) = 0;
};

} // namespace ntsim::panel
