// ntsim-ui: what `ntsim ui` runs, a program of its own so that only it loads Qt (for the JSON of
// its talk with the programs).
#include "command_line.h"
#include "ui_cli.h"

#include <CLI/CLI.hpp>

#include <vector>

int main(int argc, char **argv)
{
    // The words as ntsim had them, so that help and errors read as they do there.
    std::vector<const char *> words{"ntsim", "ui"};
    words.insert(words.end(), argv + 1, argv + argc);
    CLI::App app{"See and drive the windows of programs on a host: what 'ntsim ui' runs.", "ntsim"};
    app.require_subcommand(1, 1);
    ntsim::tool::UiCommandLine ui(app);
    if (std::optional<int> status = ntsim::tool::ParseCommandLine(app, static_cast<int>(words.size()), words.data()))
        return *status;
    return ui.Run().value_or(ntsim::tool::kUsage);
}
