#include "usage.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tool_usage {
namespace {

// The deepest command that the parse had come to, as the user writes it after the program's
// name: "" for the program itself, "ui click".
std::string CommandOf(const CLI::App &app)
{
    std::string command;
    for (const CLI::App *at = &app;;) {
        std::vector<const CLI::App *> parsed;
        for (const CLI::App *sub : at->get_subcommands([](const CLI::App *) { return true; }))
            parsed.push_back(sub);
        std::erase_if(parsed, [](const CLI::App *sub) { return !sub->parsed(); });
        if (parsed.empty())
            return command;
        at = parsed.front();
        command += (command.empty() ? "" : " ") + at->get_name();
    }
}

} // namespace

int SayUsageError(std::string_view program, std::string_view command, std::string_view message)
{
    std::string where(program), said(program);
    if (!command.empty()) {
        where.append(" ").append(command);
        said.append(": ").append(command);
    }
    said.append(": ").append(message);
    std::fprintf(stderr, "%s\nRun '%s --help' for more information.\n", said.c_str(), where.c_str());
    return kUsageStatus;
}

std::optional<int> ParseCommandLine(CLI::App &app, int argc, const char *const *argv)
{
    // Left to the parser, a word that names no command where one is due would be reported as a
    // missing one: the words before the first option, each a command of the one before.
    const CLI::App *at = &app;
    std::string path;
    for (int n = 1; n < argc && argv[n][0] != '-'; ++n) {
        auto commands = at->get_subcommands([](const CLI::App *) { return true; });
        if (commands.empty())
            break;
        auto named = std::find_if(commands.begin(), commands.end(),
                                  [&](const CLI::App *command) { return command->check_name(argv[n]); });
        if (named == commands.end()) {
            std::string names;
            for (const CLI::App *command : commands)
                names += (names.empty() ? "" : ", ") + command->get_name();
            return SayUsageError(app.get_name(), path, std::string(argv[n]) + ": no such command (" + names + ")");
        }
        at = *named;
        path += (path.empty() ? "" : " ") + at->get_name();
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp &help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion &version) {
        return app.exit(version);
    } catch (const CLI::ParseError &error) {
        return SayUsageError(app.get_name(), CommandOf(app), error.what());
    }
    return std::nullopt;
}

} // namespace tool_usage
