// ntsim-panel: what `ntsim panel` runs, a program of its own so that only the panel loads Qt.
#include "command_line.h"
#include "outside_commands.h"

#include <CLI/CLI.hpp>

int main(int argc, char **argv)
{
    CLI::App app{"Show a board's 24 lines as lamps, each above a switch at its outside end, following the host "
                 "live: what 'ntsim panel' runs.",
                 "ntsim panel"};
    app.set_version_flag("--version", "ntsim " NTSIM_VERSION);
    ntsim::tool::OutsideSettings settings;
    unsigned board = 0;
    app.add_option("--socket", settings.socketOption, "the host's socket (default: NTSIM_HOST, else the default socket)");
    CLI::Option *boardOption = app.add_option("--board", board, "the board, numbered in slot order from 0");
    app.allow_extras(); // the display's own options, for Qt
    if (std::optional<int> status = ntsim::tool::ParseCommandLine(app, argc, argv))
        return *status;
    if (boardOption->count() > 0)
        settings.board = board;
    return ntsim::tool::RunPanel(settings, argc, argv);
}
