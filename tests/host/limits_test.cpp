// `ntsim up` at the limits of its process: no thread to start, no descriptor to accept with,
// connections that never greet. Each limit is an answer to one peer, never the host's end.
#include "ntsim_host_fixture.h"

#include "socket_io.h"
#include "wire.h"

#include <sys/resource.h>

#include <set>

namespace {

using namespace std::chrono_literals;
using namespace ntsim::host;

// A line "Field:   N kB" of /proc/PID/status, in bytes.
size_t StatusBytes(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// The CPU time that a process has used so far.
std::chrono::milliseconds CpuTime(pid_t pid)
{
    std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2)); // the name may hold spaces
    std::string field;
    unsigned long long ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14) // utime and stime
            ticks += std::stoull(field);
    return std::chrono::milliseconds(ticks * 1000 / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
}

// The limit on descriptor numbers that leaves a process `room` more descriptors than it has.
rlim_t DescriptorLimitWithRoom(pid_t pid, int room)
{
    std::set<int> open;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        open.insert(std::stoi(entry.path().filename().string()));
    int number = 0;
    for (int left = room; left > 0; ++number)
        left -= open.count(number) == 0;
    return static_cast<rlim_t>(number);
}

// Sets the soft limit alone: raising it again needs no privilege.
bool SetLimit(pid_t pid, __rlimit_resource resource, rlim_t value)
{
    rlimit limit{};
    if (prlimit(pid, resource, nullptr, &limit) != 0)
        return false;
    limit.rlim_cur = std::min(value, limit.rlim_max);
    return prlimit(pid, resource, &limit, nullptr) == 0;
}

// The refusal's text that a connection was sent at once, or "" when it was sent none.
std::string RefusalAtOnce(int fd)
{
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 0) != 1)
        return "";
    Received answer = ReceiveMessage(fd);
    if (answer.result != ReceiveResult::Message || answer.message.type != wire::MessageType::Refused)
        return "";
    return wire::TrailingText(answer.message, sizeof(wire::RefusedBody));
}

// How many of `connections` the host has ended within `limit`, all of them waited for at once.
size_t EndedWithin(const std::vector<int> &connections, std::chrono::milliseconds limit)
{
    std::vector<pollfd> watched;
    for (int fd : connections)
        watched.push_back({fd, POLLRDHUP, 0});
    auto deadline = std::chrono::steady_clock::now() + limit;
    size_t ended = 0;
    for (;;) {
        ended = 0;
        for (pollfd &watch : watched)
            ended += poll(&watch, 1, 0) == 1 && (watch.revents & (POLLHUP | POLLRDHUP)) != 0;
        if (ended == watched.size() || std::chrono::steady_clock::now() >= deadline)
            return ended;
        usleep(50 * 1000);
    }
}

bool StillRunning(Process &process)
{
    return process.Wait(0ms) == -1;
}

class NtsimHostAtItsLimits : public NtsimHost {
protected:
    void TearDown() override
    {
        for (int fd : connections_)
            close(fd);
        NtsimHost::TearDown();
    }

    // Connections that never say a word.
    void ConnectSilently(size_t count)
    {
        for (size_t n = 0; n < count; ++n)
            connections_.push_back(::Connect(socket_));
    }

    void CloseConnections()
    {
        for (int fd : connections_)
            close(fd);
        connections_.clear();
    }

    // After the limit is lifted, the host serves as before and stops in order.
    void ExpectServingAndStopping(Process &host)
    {
        Process &after = Client({"open", "0", "read", "0", "close"}, "after");
        EXPECT_EQ(after.Wait(), 0) << Errors("after");
        Process &down = Start({NTSIM_PROGRAM, "down", "--socket", socket_}, "down");
        EXPECT_EQ(down.Wait(), 0) << Errors("down");
        EXPECT_EQ(host.Wait(), 0) << Errors("host");
        EXPECT_FALSE(fs::exists(socket_));
    }

    std::vector<int> connections_;
};

TEST_F(NtsimHostAtItsLimits, AThreadThatCannotStartRefusesItsPeerOrItsAreaAlone)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own mappings fail first under a limit on address space";
#endif
    Process &host = Up();
    // Room for a few more threads' stacks, not for dozens.
    ASSERT_TRUE(SetLimit(host.Pid(), RLIMIT_AS, StatusBytes(host.Pid(), "VmSize") + (40u << 20)));
    Process &many = Client({"open", "0", "threads", "64", "20", "close"}, "many");
    EXPECT_NE(many.Wait(), -1);
    EXPECT_TRUE(StillRunning(host)) << Errors("host");
    ConnectSilently(60);
    usleep(500 * 1000);
    size_t refused = 0;
    for (int fd : connections_)
        refused += RefusalAtOnce(fd) == "the host cannot start a thread for another client now";
    EXPECT_GT(refused, 0u) << Errors("host");
    EXPECT_TRUE(StillRunning(host)) << Errors("host");

    CloseConnections();
    ASSERT_TRUE(SetLimit(host.Pid(), RLIMIT_AS, RLIM_INFINITY));
    ExpectServingAndStopping(host);
}

TEST_F(NtsimHostAtItsLimits, AnAreaThatCannotBeMappedFailsThatThreadsCallsAlone)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own mappings fail first under a limit on address space";
#endif
    Process &host = Up();
    fs::path go = dir_ / "go";
    Process &client = Client({"open", "0", "await", go.string(), "threads", "2", "1", "read", "0", "close"});
    ASSERT_EQ(client.Line(), "open ok");
    // No room for the mapping of another area, which is smaller than a thread's stack.
    ASSERT_TRUE(SetLimit(host.Pid(), RLIMIT_AS, StatusBytes(host.Pid(), "VmSize") + (64u << 10)));
    std::ofstream(go) << "";
    EXPECT_EQ(client.Line(), "threads failed");
    // The program's connection goes on: its first thread's area still serves it.
    EXPECT_EQ(client.Line(), "read 0 0xff") << Errors("host");
    ASSERT_TRUE(SetLimit(host.Pid(), RLIMIT_AS, RLIM_INFINITY));
    EXPECT_EQ(client.Line(), "close ok");
    EXPECT_EQ(client.Wait(), 1);
    EXPECT_NE(Errors("host").find("a request area could not be mapped: mmap: Cannot allocate memory"), std::string::npos)
        << Errors("host");
    ExpectServingAndStopping(host);
}

TEST_F(NtsimHostAtItsLimits, OutOfDescriptorsTheHostRefusesWhoComesAndDoesNotSpin)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime fails a thread's start of its own when no descriptor is left";
#endif
    Process &host = Up();
    // Room for a few connections beyond what the host has open.
    ASSERT_TRUE(SetLimit(host.Pid(), RLIMIT_NOFILE, DescriptorLimitWithRoom(host.Pid(), 4)));
    ConnectSilently(12);
    usleep(300 * 1000);
    const std::chrono::milliseconds before = CpuTime(host.Pid());
    usleep(1000 * 1000);
    // A host that spins on a connection it cannot accept burns the whole second.
    EXPECT_LT(CpuTime(host.Pid()) - before, 300ms);
    size_t refused = 0;
    for (int fd : connections_)
        refused += RefusalAtOnce(fd) == "the host has no descriptor left for another connection";
    EXPECT_GT(refused, 0u) << Errors("host");
    EXPECT_NE(Errors("host").find("ntsim: cannot accept connections: Too many open files"), std::string::npos)
        << Errors("host");

    CloseConnections();
    ASSERT_TRUE(SetLimit(host.Pid(), RLIMIT_NOFILE, RLIM_INFINITY));
    ExpectServingAndStopping(host);
}

TEST_F(NtsimHostAtItsLimits, ConnectionsThatNeverGreetCannotKeepOthersOutAndAreEnded)
{
    // Descriptors for all of them on both sides: the host inherits this process's limit.
    rlimit descriptors{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    if (descriptors.rlim_max < 2048)
        GTEST_SKIP() << "needs 2048 descriptors, the limit is " << descriptors.rlim_max;
    descriptors.rlim_cur = std::max<rlim_t>(descriptors.rlim_cur, 2048);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &descriptors), 0);
    Process &host = Up();
    ConnectSilently(1100); // more than the host serves at once
    Process &client = Client({"open", "0", "read", "0", "close"});
    EXPECT_EQ(client.Wait(), 0) << Errors("client");
    // Each silent connection is ended by the host, at the latest when its greeting is overdue.
    EXPECT_EQ(EndedWithin(connections_, 20s), connections_.size());
    EXPECT_NE(Errors("host").find("no greeting within 5 s; its connection is ended"), std::string::npos);
    ExpectServingAndStopping(host);
}

} // namespace
