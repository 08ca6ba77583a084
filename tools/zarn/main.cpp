// zarn: the board's ports from the shell, through the board access library.
#include "commands.h"

#include <usage.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace zarn;

const char *const kDescription =
    "Reads and writes the ports of a 24-line digital I/O board through the board access library.\n"
    "Ports are A, B, C or 0, 1, 2; values are decimal or 0x hexadecimal. The library's messages\n"
    "go to standard error. Exit status: 0 when every operation succeeded, 1 when one failed\n"
    "(the library's message says which), 2 for a usage error.";

int UsageError(const std::string &subcommand, const std::string &message)
{
    return tool_usage::SayUsageError("zarn", subcommand, message);
}

struct Arguments {
    int board = 0;
    std::vector<std::string> ports;
    std::vector<std::string> direction;
    std::vector<std::string> writes;
    std::string writeDirection;
    WatchSettings watch;
    bool json = false;
};

void AddBoardOption(CLI::App &command, Arguments &arguments)
{
    command.add_option("--board", arguments.board, "the board's number, counted from 0 in slot order")
        ->default_val(0);
}

void AddJsonFlag(CLI::App &command, Arguments &arguments)
{
    command.add_flag("--json", arguments.json, "print one JSON object, its members named as in the text");
}

int Run(const CLI::App &app, Arguments &arguments)
{
    const CLI::App *command = app.get_subcommands().front();
    const std::string name = command->get_name();
    std::string error;
    std::vector<BYTE> ports;
    std::vector<PortValue> writes;
    std::optional<BYTE> word;

    // Everything is checked before the board is opened, so that a usage error touches nothing.
    if ((name == "read" || name == "watch") && !ParsePorts(arguments.ports, ports, error, arguments.json))
        return UsageError(name, (arguments.json ? "--json: " : "") + error);
    if (name == "dir" && !(word = ParseDirection(arguments.direction, error)))
        return UsageError(name, error);
    if (name == "write" && !ParseWrites(arguments.writes, writes, error))
        return UsageError(name, error);
    if (name == "write" && !arguments.writeDirection.empty() &&
        !(word = ParseDirection({arguments.writeDirection}, error)))
        return UsageError(name, "--dir " + error);
    if (name == "watch" && arguments.watch.intervalMs == 0)
        return UsageError(name, "--interval 0: an interval is at least 1 ms");

    BoardSession board;
    if (!board.Open(arguments.board))
        return kFailed;
    const Output output = arguments.json ? Output::Json : Output::Text;
    if (name == "info")
        return Info(board, stdout, output);
    if (name == "read")
        return Read(board, ports, stdout, '\n', output);
    if (name == "dir")
        return Direction(board, *word);
    if (name == "write") {
        if (word && Direction(board, *word) != kSucceeded)
            return kFailed;
        return Write(board, writes);
    }
    if (name == "watch")
        return Watch(board, ports, arguments.watch, stdout);
    return Shell(board, stdin, stdout, stderr);
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app(kDescription, "zarn");
    app.set_version_flag("--version", "zarn " ZARN_VERSION);
    app.require_subcommand(1);

    Arguments arguments;
    CLI::App *info = app.add_subcommand("info", "show the board's description: Base, IRQ, AdapterID, Enabled, "
                                                "Direction and Slot");
    AddBoardOption(*info, arguments);
    AddJsonFlag(*info, arguments);

    CLI::App *read = app.add_subcommand("read", "read ports: one line PORT=0xVALUE each");
    AddBoardOption(*read, arguments);
    AddJsonFlag(*read, arguments);
    read->add_option("PORT", arguments.ports, "A, B or C")->required();

    CLI::App *dir = app.add_subcommand("dir", "set the control word: WORD, or A=out B=in C=out (a port not "
                                              "named is an input)");
    AddBoardOption(*dir, arguments);
    dir->add_option("WORD", arguments.direction, "a control word, or PORT=in|out for each port")->required();

    CLI::App *write = app.add_subcommand("write", "write ports; only ports that the direction set in this "
                                                  "process makes outputs can be written");
    AddBoardOption(*write, arguments);
    write->add_option("--dir", arguments.writeDirection, "set this control word first");
    write->add_option("PORT=VALUE", arguments.writes, "a port and the byte to write")->required();

    CLI::App *watch = app.add_subcommand("watch", "read ports every interval and print a line for each change");
    AddBoardOption(*watch, arguments);
    watch->add_option("--interval", arguments.watch.intervalMs, "milliseconds between reads")->default_val(100);
    watch->add_option("--count", arguments.watch.count, "end after this many changes (0: only on SIGINT)")
        ->default_val(0);
    watch->add_option("PORT", arguments.ports, "A, B or C")->required();

    CLI::App *shell = app.add_subcommand("shell", "run commands from standard input on one open board, one a "
                                                  "line (info, read PORT..., dir WORD, write PORT=VALUE...), "
                                                  "one line of result each");
    AddBoardOption(*shell, arguments);

    if (std::optional<int> status = tool_usage::ParseCommandLine(app, argc, argv))
        return *status;
    return Run(app, arguments);
}
