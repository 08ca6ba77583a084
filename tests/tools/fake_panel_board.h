// A board for the panel's tests whose lines are what the test says.
#pragma once

#include "panel_board.h"

#include <vector>

namespace ntsim::test {

// A board whose lines are what the test says, and whose outside ends follow the drives as the
// machine's do: a line that the board drives keeps its level.
class FakeBoard : public panel::PanelBoard {
public:
    FakeBoard()
    {
        for (auto &line : lines)
            line = {1, ntsim::LineSource::PullUp, 0, {}};
    }
    std::string Name() const override { return "board0"; }
    std::optional<panel::BoardLineStates> Lines(std::string &why) override
    {
        if (gone) {
            why = "ntsim panel: no host on /tmp/x.sock";
            return std::nullopt;
        }
        return lines;
    }
    panel::BoardNames Names() override { return names; }
    bool Drive(const ntsim::OutsideDrive &drive, std::string &) override
    {
        drives.push_back(drive);
        for (unsigned bit = 0; bit < 8; ++bit) {
            auto &line = lines[drive.port * 8 + bit];
            if (!(drive.mask & (1u << bit)) || line.source == ntsim::LineSource::Board)
                continue;
            line.source = drive.release ? ntsim::LineSource::PullUp : ntsim::LineSource::Outside;
            line.level = drive.release ? 1 : (drive.levels >> bit) & 1;
        }
        return true;
    }

    panel::BoardLineStates lines;
    panel::BoardNames names;
    bool gone = false;
    std::vector<ntsim::OutsideDrive> drives;
};

} // namespace ntsim::test
