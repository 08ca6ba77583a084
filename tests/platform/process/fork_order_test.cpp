// The rooms' fork hooks run in the one order of ntsim/process.h, whatever the order in which the
// rooms set them: locks taken outermost first, let go innermost first, in the parent and in the
// child alike.
#include <ntsim/process.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

using ntsim::process::ForkHooks;
using ntsim::process::Room;

std::string g_calls;

template <char kRoom>
ForkHooks Recording()
{
    return {[] { g_calls += std::string("prepare ") + kRoom + ","; },
            [] { g_calls += std::string("parent ") + kRoom + ","; },
            [] { g_calls += std::string("child ") + kRoom + ","; }};
}

TEST(ForkOrder, RoomsLockOutermostFirstAndLetGoInnermostFirst)
{
    // Set innermost first: the order is the rooms', not the calls'.
    ntsim::process::OnFork(Room::DebugOutput, Recording<'D'>());
    ntsim::process::OnFork(Room::Kernel, Recording<'K'>());
    ntsim::process::OnFork(Room::HandleTable, Recording<'T'>());
    ntsim::process::OnFork(Room::HostClient, Recording<'C'>());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    g_calls.clear();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const ssize_t written = write(ends[1], g_calls.data(), g_calls.size());
        _exit(written == static_cast<ssize_t>(g_calls.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string inChild;
    char buffer[256];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        inChild.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string prepared = "prepare T,prepare C,prepare K,prepare D,";
    EXPECT_EQ(g_calls, prepared + "parent D,parent K,parent C,parent T,");
    EXPECT_EQ(inChild, prepared + "child D,child K,child C,child T,");
    for (Room room : {Room::HandleTable, Room::HostClient, Room::Kernel, Room::DebugOutput})
        ntsim::process::OnFork(room, {});
}

} // namespace
