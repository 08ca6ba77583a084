// ntsim: the platform's own program. `boot` tries the machine and its drivers once; `up`, `down`
// and `run` keep one kernel for many programs.
#include "boot_command.h"
#include "clock_commands.h"
#include "command_line.h"
#include "host_commands.h"
#include "outside_cli.h"
#include "ui_cli.h"

#include <CLI/CLI.hpp>

int main(int argc, char **argv)
{
    CLI::App app{"The platform under the board's driver: boots the simulated machine and its drivers, and hosts "
                 "its kernel for programs.",
                 "ntsim"};
    app.set_version_flag("--version", "ntsim " NTSIM_VERSION);
    app.require_subcommand(1, 1);
    app.footer("Exit status, for every command but run: 0 done; 1 the host or its drivers failed; 2 a usage error; "
               "3 a setting names nothing usable; 4 the drivers left something behind. 'ntsim COMMAND --help' says "
               "what each means for that command.");

    // `up` and `down` end as a `boot` does: a host's stop is a boot's second half.
    const char *const bootStatuses =
        "Exit status 0: the drivers loaded and left nothing behind; 1: the load failed (for `down`: or the host "
        "went away before its report, was already stopping or did not stop in time); 2: a usage error; 3: a setting names nothing usable (a wrong machine "
        "file, a socket folder that cannot be used, a live host on the socket for `up`, no host on it for "
        "`down`); 4: the drivers left something behind.";
    app.add_subcommand("boot", "Boot the machine, load its drivers, show what they set up, unload them and show "
                               "what they left behind.")
        ->footer(bootStatuses);

    ntsim::tool::HostSettings up;
    CLI::App *upCommand = app.add_subcommand(
        "up", "Boot the machine and its drivers once and serve their kernel to programs until SIGTERM, SIGINT, "
              "SIGHUP or "
              "`ntsim down`. Prints NTSIM_HOST=<socket> when ready.");
    upCommand->footer(bootStatuses);
    upCommand->add_option("--machine", up.machineFile, "machine file (default: NTSIM_MACHINE, else one board)");
    upCommand->add_option("--socket", up.socketPath,
                          "socket to serve (default: $XDG_RUNTIME_DIR/ntsim/default.sock, else "
                          "/tmp/ntsim-<uid>/default.sock)");
    upCommand->add_flag("--detach", up.detach, "return once ready and leave the host running, a pid file beside "
                                               "its socket");
    upCommand->add_option("--clock", up.clock,
                          "the machine's clock: real (the default), or virtual: at 0 and standing until `ntsim clock "
                          "advance` or `run` moves it")
        ->check(CLI::IsMember({"real", "virtual"}));

    std::string downSocket;
    CLI::App *downCommand = app.add_subcommand(
        "down", "Stop a host in the platform's order and show what its drivers left behind.");
    downCommand->footer(bootStatuses);
    downCommand->add_option("--socket", downSocket, "the host's socket (default: NTSIM_HOST, else the default socket)");
    unsigned downSeconds = 30;
    downCommand->add_option("--timeout", downSeconds, "seconds to wait for the host's report (default: 30)")
        ->check(CLI::Range(1u, 86400u));

    ntsim::tool::HostSettings run;
    std::vector<std::string> command;
    CLI::App *runCommand = app.add_subcommand(
        "run", "Run COMMAND on a host of its own, stop the host when it ends and exit with its status.");
    runCommand->footer("Exit status: the command's; 128 + N when signal N ended it; 127 when it could not be "
                       "started; 2 when the host could not be set up.");
    runCommand->add_option("--machine", run.machineFile, "machine file (default: NTSIM_MACHINE, else one board)");
    runCommand->add_option("--clock", run.clock, "the machine's clock: real (the default) or virtual")
        ->check(CLI::IsMember({"real", "virtual"}));
    runCommand->add_option("command", command, "the command and its arguments, after --")->required();
    runCommand->positionals_at_end();

    ntsim::tool::OutsideCommandLine outside(app, argc, argv);
    ntsim::tool::UiCommandLine ui(app);
    ntsim::tool::ClockCommandLine clock(app);

    if (std::optional<int> status = ntsim::tool::ParseCommandLine(app, argc, argv))
        return *status;

    if (std::optional<int> status = outside.Run())
        return *status;
    if (std::optional<int> status = clock.Run())
        return *status;
    if (ui.Parsed())
        return ntsim::tool::RunBeside("ntsim-ui", "ui", argc, argv);
    if (app.got_subcommand("boot"))
        return ntsim::tool::RunBoot(stdout, stderr);
    if (app.got_subcommand(upCommand))
        return ntsim::tool::RunUp(up);
    if (app.got_subcommand(downCommand))
        return ntsim::tool::RunDown(downSocket, downSeconds);
    return ntsim::tool::RunCommand(run, command);
}
