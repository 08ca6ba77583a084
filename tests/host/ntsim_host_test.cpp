// `ntsim up`, `down` and `run` as a user runs them: the socket and its folder, the order of a
// stop, hosts that die under their clients and hosts that follow them, other users.
#include "ntsim_host_fixture.h"

#include <sys/stat.h>

namespace {

TEST_F(NtsimHost, DownStopsInThePlatformsOrderWithFilesStillOpen)
{
    Process &host = Up();
    Process &holder = Client({"open", "0", "hold"}, "holder");
    ASSERT_EQ(holder.Line(), "open ok");
    ASSERT_EQ(holder.Line(), "holding");
    Process &down = Start({NTSIM_PROGRAM, "down", "--socket", socket_}, "down");
    EXPECT_EQ(down.RestOfOutput(), "unload: nothing left behind\n") << Errors("down");
    EXPECT_EQ(down.Wait(), 0);
    EXPECT_EQ(host.RestOfOutput(), "unload: nothing left behind\n");
    EXPECT_EQ(host.Wait(), 0) << Errors("host");
    EXPECT_FALSE(fs::exists(socket_));
    // The holder's file was closed by the stop, before the driver's unload.
    std::string log = DebugLog();
    EXPECT_EQ(Count(log, "DriverEntery()"), 1u);
    size_t close = log.rfind("\tIRP_MJ_CLOSE\n");
    ASSERT_NE(close, std::string::npos) << log;
    EXPECT_LT(close, log.find("ZarnUnload", close)) << log;
}

TEST_F(NtsimHost, SignalsStopTheHostAsDownDoes)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string round = std::to_string(signal);
        Process &host = Up("host" + round);
        Process &holder = Client({"open", "0", "hold"}, "holder" + round);
        ASSERT_EQ(holder.Line(), "open ok");
        ASSERT_EQ(holder.Line(), "holding");
        host.Signal(signal);
        EXPECT_EQ(host.RestOfOutput(), "unload: nothing left behind\n");
        EXPECT_EQ(host.Wait(), 0);
        EXPECT_FALSE(fs::exists(socket_));
        std::string log = DebugLog();
        size_t close = log.rfind("\tIRP_MJ_CLOSE\n");
        ASSERT_NE(close, std::string::npos) << log;
        EXPECT_LT(close, log.find("ZarnUnload", close)) << log;
        fs::remove(dir_ / "debug.log");
    }
}

TEST_F(NtsimHost, TwoDownsAtOnceEndTheHostAndEachOtherAtOnce)
{
    std::string why;
    EXPECT_TRUE(TwoDownsAtOnce("", std::chrono::seconds(20), why)) << why;
}

TEST_F(NtsimHost, ALiveHostsSocketIsKeptAndADeadOnesReplaced)
{
    Process &first = Up("first");
    Process &second = Start({NTSIM_PROGRAM, "up", "--socket", socket_}, "second");
    EXPECT_EQ(second.Wait(), 3);
    EXPECT_EQ(Errors("second"), "ntsim: a host already serves " + socket_ + "\n");
    EXPECT_EQ(Client({"open", "0", "close"}).Wait(), 0) << "the first host still serves";

    first.Signal(SIGKILL);
    first.Wait();
    ASSERT_TRUE(fs::exists(socket_)) << "a dead host leaves its socket";
    Up("third");
    EXPECT_EQ(Client({"open", "0", "close"}, "after").Wait(), 0) << Errors("after");
}

TEST_F(NtsimHost, AHostThatDiesFailsItsClientsCallsAtOnceAndItsSuccessorServesNewOpens)
{
    Process &first = Up("first");
    fs::path go = dir_ / "go";
    Process &client = Client({"open", "0", "await", go.string(), "read", "0", "close", "open", "0", "read", "0"});
    ASSERT_EQ(client.Line(), "open ok");
    first.Signal(SIGKILL);
    first.Wait();
    Up("second");
    std::ofstream(go) << "";
    EXPECT_EQ(client.Line(), "read 0 0x00");
    EXPECT_EQ(client.Line(), "close failed");
    EXPECT_EQ(client.Line(), "open ok");
    EXPECT_EQ(client.Line(), "read 0 0xff");
    EXPECT_EQ(client.Wait(), 1);
    std::string errors = Errors("client");
    EXPECT_EQ(Count(errors, "ntsim: NTSIM_HOST=" + socket_ + ": the host ended the connection\n"), 1u) << errors;
    EXPECT_NE(errors.find("Zarn_ReadDigitalPort()"), std::string::npos) << errors;
}

TEST_F(NtsimHost, AHandleOfAHostThatHasGoneNeverReachesABoardOfTheNext)
{
    Process &first = Up("first", {"--machine", TWO_BOARDS_MACHINE});
    fs::path go = dir_ / "go";
    Process &client = Client({"raw-open", "\\DosDevices\\Zarn0", "await", go.string(), "raw-read", "#1", "raw-open",
                              "\\DosDevices\\Zarn1", "raw-read", "#1", "raw-close", "#1", "raw-read", "#2"});
    std::string opened = client.Line();
    ASSERT_EQ(opened.rfind("raw-open 0x0 ", 0), 0u) << opened;
    first.Signal(SIGKILL);
    first.Wait();
    Up("second", {"--machine", TWO_BOARDS_MACHINE});
    std::ofstream(go) << "";
    EXPECT_EQ(client.Line(), "raw-read 0xc00000b0 0"); // the host has gone
    std::string reopened = client.Line();
    ASSERT_EQ(reopened.rfind("raw-open 0x0 ", 0), 0u) << reopened;
    // The new host gave board 1's file the number that board 0's had on the first: only the
    // host's part of the handle tells them apart.
    uint64_t old = std::stoull(opened.substr(13), nullptr, 0), fresh = std::stoull(reopened.substr(13), nullptr, 0);
    ASSERT_NE(old, fresh);
    ASSERT_EQ(old & 0xffffffffffff, fresh & 0xffffffffffff);
    EXPECT_EQ(client.Line(), "raw-read 0xc00000b0 0");
    EXPECT_EQ(client.Line(), "raw-close 0xc00000b0");
    EXPECT_EQ(client.Line(), "raw-read 0x0 2");
    EXPECT_EQ(client.Wait(), 0);
}

TEST_F(NtsimHost, AStoppingHostLeavesTheSocketOfTheHostThatTookItsPlace)
{
    Process &first = Up("first");
    // Someone takes the name away and a second host binds it anew: the first no longer owns it.
    fs::remove(socket_);
    Process &second = Up("second");
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0) << Errors("first");
    EXPECT_TRUE(fs::exists(socket_));
    EXPECT_EQ(Client({"open", "0", "read", "0", "close"}).Wait(), 0) << Errors("client");
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_FALSE(fs::exists(socket_));
}

TEST_F(NtsimHost, WithoutAHostCallsFailAndTheSocketIsNamed)
{
    Process &client = Client({"open", "0", "open", "0"});
    EXPECT_EQ(client.Line(), "open failed");
    EXPECT_EQ(client.Line(), "open failed");
    EXPECT_EQ(client.Wait(), 1);
    std::string errors = Errors("client");
    EXPECT_EQ(Count(errors, "ntsim: NTSIM_HOST=" + socket_ + ": connect: No such file or directory\n"), 1u)
        << errors;
    EXPECT_NE(errors.find("Zarn_OpenBoard()"), std::string::npos) << errors;
}

TEST_F(NtsimHost, TheDefaultSocketLiesInTheUsersOwnFolderAndADetachedHostLeavesAPidFile)
{
    fs::path runtime = dir_ / "runtime";
    fs::create_directory(runtime);
    const std::string socket = (runtime / "ntsim/default.sock").string();
    Environment environment = {{"XDG_RUNTIME_DIR", runtime.string()}};
    Process &up = Start({NTSIM_PROGRAM, "up", "--detach"}, "up", environment);
    EXPECT_EQ(up.RestOfOutput(), "NTSIM_HOST=" + socket + "; export NTSIM_HOST;\n") << Errors("up");
    EXPECT_EQ(up.Wait(), 0);

    struct stat folder{}, node{};
    ASSERT_EQ(stat((runtime / "ntsim").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(socket.c_str(), &node), 0);
    EXPECT_TRUE(S_ISSOCK(node.st_mode));
    EXPECT_EQ(node.st_mode & 0777, 0600u);
    pid_t pid = 0;
    std::ifstream(runtime / "ntsim/default.pid") >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0);

    Environment hosted = environment;
    hosted["NTSIM_HOST"] = socket;
    std::vector<std::string> steps = {BOARD_CLIENT, "open", "0", "close"};
    EXPECT_EQ(Start(steps, "client", hosted).Wait(), 0) << Errors("client");

    Process &down = Start({NTSIM_PROGRAM, "down"}, "down", environment);
    EXPECT_EQ(down.RestOfOutput(), "unload: nothing left behind\n") << Errors("down");
    EXPECT_EQ(down.Wait(), 0);
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_FALSE(fs::exists(runtime / "ntsim/default.pid"));
}

TEST_F(NtsimHost, AFolderThatOthersMayEnterIsRefused)
{
    fs::path runtime = dir_ / "runtime";
    fs::create_directories(runtime / "ntsim");
    fs::permissions(runtime / "ntsim", fs::perms(0755));
    Process &up = Start({NTSIM_PROGRAM, "up"}, "up", {{"XDG_RUNTIME_DIR", runtime.string()}});
    EXPECT_EQ(up.Wait(), 3);
    EXPECT_EQ(Errors("up"), "ntsim: " + (runtime / "ntsim").string() + ": others may enter it (mode 755), it must be 0700\n");
}

TEST_F(NtsimHost, AnotherUsersProgramIsRefusedAndTheRefusalLogged)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run a program as nobody";
    // nobody must be able to reach the build tree to run the program at all.
    for (fs::path folder = fs::path(BOARD_CLIENT).parent_path(); folder != folder.root_path(); folder = folder.parent_path())
        if ((fs::status(folder).permissions() & fs::perms::others_exec) == fs::perms::none)
            GTEST_SKIP() << folder << " is closed to other users, so nobody cannot run " << BOARD_CLIENT;
    Process &host = Up();
    // Even a socket that others may reach serves its own user alone.
    fs::permissions(dir_, fs::perms(0755));
    fs::permissions(socket_, fs::perms(0666));
    Process &stranger = Start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", BOARD_CLIENT, "open", "0"},
                              "stranger", {{"NTSIM_HOST", socket_}});
    EXPECT_EQ(stranger.Line(), "open failed");
    EXPECT_EQ(stranger.Wait(), 1);
    // Each side refuses the other: the program another user's host, the host another user's program.
    EXPECT_NE(Errors("stranger").find("ntsim: NTSIM_HOST=" + socket_ +
                                      ": the socket is served by user id 0, not by this user: refused\n"),
              std::string::npos)
        << Errors("stranger");
    // The stranger hung up without a word: the host has refused it (it accepts in turn) once it
    // has served the next program.
    EXPECT_EQ(Client({"open", "0", "close"}).Wait(), 0);
    EXPECT_NE(Errors("host").find("ntsim: refused a connection of user id 65534 (process "), std::string::npos)
        << Errors("host");
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0);
}

TEST_F(NtsimHost, RunGivesTheCommandAHostOfItsOwnAndItsExitStatus)
{
    Process &run = Start({NTSIM_PROGRAM, "run", "--", BOARD_CLIENT, "open", "0", "dir", "0x80", "write", "1", "0xa5",
                          "read", "1", "close"},
                         "run");
    EXPECT_EQ(run.RestOfOutput(), "open ok\ndir ok\nwrite ok\nread 1 0xa5\nclose ok\n") << Errors("run");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(Count(DebugLog(), "DriverEntery()"), 1u);

    struct Case {
        std::vector<std::string> command;
        int exitStatus;
    };
    const Case cases[] = {
        {{"sh", "-c", "test -S \"$NTSIM_HOST\" && exit 3"}, 3},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{"/nonexistent/program"}, 127},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {NTSIM_PROGRAM, "run", "--"};
        argv.insert(argv.end(), c.command.begin(), c.command.end());
        EXPECT_EQ(Start(argv, "case").Wait(), c.exitStatus) << c.command[0] << Errors("case");
    }
}

TEST_F(NtsimHost, BadSettingsAreOneLineNamingTheSetting)
{
    fs::path missing = dir_ / "missing.toml";
    struct Case {
        std::vector<std::string> argv;
        Environment environment;
        std::string errStart;
        int exitStatus; // 3: the setting names nothing usable; 2: usage, and `run` without a host
    };
    const Case cases[] = {
        {{NTSIM_PROGRAM, "up", "--socket", socket_, "--machine", missing.string()}, {}, "ntsim: --machine " + missing.string() + ": cannot be read", 3},
        {{NTSIM_PROGRAM, "run", "--", "true"}, {{"NTSIM_MACHINE", missing.string()}}, "ntsim: NTSIM_MACHINE=" + missing.string() + ": cannot be read", 2},
        {{NTSIM_PROGRAM, "down", "--socket", socket_}, {}, "ntsim: --socket=" + socket_ + ": connect: No such file or directory", 3},
        {{NTSIM_PROGRAM, "start"}, {}, "ntsim: ", 2},
        {{NTSIM_PROGRAM, "up", "--bogus"}, {}, "ntsim: ", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv[1]);
        fs::remove(dir_ / "case.err");
        Process &process = Start(c.argv, "case", c.environment);
        EXPECT_EQ(process.Wait(), c.exitStatus);
        std::string errors = Errors("case");
        EXPECT_EQ(errors.rfind(c.errStart, 0), 0u) << errors;
        EXPECT_LE(Count(errors, "\n"), 2u) << errors;
    }
    Process &version = Start({NTSIM_PROGRAM, "--version"}, "version");
    EXPECT_EQ(version.RestOfOutput(), "ntsim 1.0.0.1\n");
    EXPECT_EQ(version.Wait(), 0);
}

} // namespace
