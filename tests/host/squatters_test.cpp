// Hosts that are not what they seem. A socket in this user's place that someone else serves
// (another user's folder, a folder that others may enter, another user's host): every client
// refuses it before it sends a byte, and `ntsim up` refuses the folder. A host that greets and
// then never answers: `ntsim down` gives up on it within its time limit and says so.
#include "ntsim_host_fixture.h"

#include "wire.h"

#include <sys/stat.h>

namespace {

constexpr uid_t kNobody = 65534;

// A mute host: it listens on `path` as `uid`, answers each connection with a welcome, as a fake
// would, and then says nothing more. What it is sent comes back through Received().
class MuteHost {
public:
    // `bindFirst`: the socket is bound before the host becomes `uid` (it needs no way into the
    // folder), else after.
    MuteHost(const std::string &path, uid_t uid, bool bindFirst)
    {
        using namespace ntsim::host;
        const std::vector<std::byte> welcome = wire::Encode<wire::MessageType::Welcome>(0,
            wire::WelcomeBody{wire::kVersion, wire::kChannelSize, 1, wire::kMaxTransfer, wire::kMaxChannelsPerClient});
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strcpy(address.sun_path, path.c_str());
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            alarm(120); // never outlives the test by long
            int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            auto bound = [&] { return bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0; };
            if ((bindFirst && !bound()) || setgid(uid) != 0 || setuid(uid) != 0 || (!bindFirst && !bound()) ||
                listen(listening, 8) != 0)
                _exit(1);
            (void)!write(ends[1], "+", 1);
            for (;;) {
                int connection = accept(listening, nullptr, nullptr);
                (void)!send(connection, welcome.data(), welcome.size(), MSG_NOSIGNAL);
                char heard[256];
                for (ssize_t n; (n = read(connection, heard, sizeof heard)) > 0;)
                    (void)!write(ends[1], heard, static_cast<size_t>(n));
                close(connection);
            }
        }
        close(ends[1]);
        heard_ = ends[0];
        char ready = 0;
        pollfd readable{heard_, POLLIN, 0};
        EXPECT_TRUE(poll(&readable, 1, 10000) == 1 && read(heard_, &ready, 1) == 1 && ready == '+')
            << "the mute host did not start";
    }
    ~MuteHost()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(heard_);
    }

    std::string Received()
    {
        std::string bytes;
        char chunk[256];
        pollfd readable{heard_, POLLIN, 0};
        while (poll(&readable, 1, 0) == 1) {
            ssize_t n = read(heard_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            bytes.append(chunk, static_cast<size_t>(n));
        }
        return bytes;
    }

private:
    pid_t pid_ = -1;
    int heard_ = -1;
};

TEST_F(NtsimHost, ASocketThatSomeoneElseServesIsRefusedBeforeAByteIsSent)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make another user's folder and host";
    const fs::path runtime = dir_ / "runtime";
    const fs::path folder = runtime / "ntsim";
    const std::string socket = (folder / "default.sock").string();
    fs::create_directory(runtime);
    // The other user must reach the folder to listen in it.
    fs::permissions(dir_, fs::perms(0711));
    fs::permissions(runtime, fs::perms(0711));
    struct Case {
        const char *name;
        uid_t folderOwner;
        unsigned folderMode;
        uid_t hostUser;
        std::string refusal;
    };
    const Case cases[] = {
        {"another user's folder", kNobody, 0700, kNobody, folder.string() + ": belongs to user id 65534, not to this user"},
        {"a folder that others may enter", 0, 0755, 0, folder.string() + ": others may enter it (mode 755), it must be 0700"},
        {"another user's host in this user's folder", 0, 0700, kNobody,
         "the socket is served by user id 65534, not by this user: refused"},
    };
    const Environment defaults = {{"XDG_RUNTIME_DIR", runtime.string()}};
    Environment hosted = defaults;
    hosted["NTSIM_HOST"] = socket;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        fs::permissions(folder, fs::perms(c.folderMode));
        MuteHost squatter(socket, c.hostUser, c.folderOwner == 0 && c.hostUser != 0);

        Process &program = Start({BOARD_CLIENT, "open", "0"}, "program", hosted);
        EXPECT_EQ(program.Line(), "open failed");
        EXPECT_EQ(program.Wait(), 1);
        EXPECT_NE(Errors("program").find("ntsim: NTSIM_HOST=" + socket + ": " + c.refusal + "\n"), std::string::npos)
            << Errors("program");
        for (const char *command : {"lines", "down"}) {
            SCOPED_TRACE(command);
            Process &tool = Start({NTSIM_PROGRAM, command}, command, defaults);
            EXPECT_EQ(tool.Wait(), 3);
            EXPECT_NE(Errors(command).find(c.refusal + "\n"), std::string::npos) << Errors(command);
            EXPECT_EQ(Count(Errors(command), "\n"), 1u) << Errors(command);
        }
        if (c.hostUser == c.folderOwner) {
            Process &up = Start({NTSIM_PROGRAM, "up"}, "up", defaults);
            EXPECT_EQ(up.Wait(), 3);
            EXPECT_EQ(Errors("up"), "ntsim: " + c.refusal + "\n");
        }
        EXPECT_EQ(squatter.Received(), "") << "a client spoke to the squatter";
        for (const char *name : {"program", "lines", "down", "up"})
            fs::remove(dir_ / (std::string(name) + ".err"));
    }
}

TEST_F(NtsimHost, DownGivesUpOnAHostThatDoesNotStopWithinItsLimit)
{
    MuteHost mute(socket_, geteuid(), false);
    Process &down = Start({NTSIM_PROGRAM, "down", "--socket", socket_, "--timeout", "1"}, "down");
    EXPECT_EQ(down.Wait(std::chrono::seconds(20)), 1);
    EXPECT_EQ(Errors("down"), "ntsim: --socket=" + socket_ + ": the host did not stop within 1 s\n");
}

} // namespace
