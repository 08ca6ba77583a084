// The process object treats its rooms in the orders of its table, whatever the order in which
// they started: locks taken outermost first before a fork and let go innermost first after it,
// in the parent and in the child alike; exit, quick_exit and Reset outermost first, with the
// fault plan before the kernel.
#include <ntsim/process.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using ntsim::process::Hooks;
using ntsim::process::Room;

std::string g_calls;

constexpr char kLetters[] = "CDFMHPKEOTWSA"; // in the order of the enum

template <Room kRoom>
void Record(const char *step)
{
    g_calls += std::string(step) + " " + kLetters[static_cast<unsigned>(kRoom)] + ",";
}

// What a child says of its exit, before the pipe closes; the test program's own exit says nothing.
int g_toParent = -1;

template <Room kRoom>
void RecordToParent()
{
    const char letter = kLetters[static_cast<unsigned>(kRoom)];
    if (g_toParent >= 0 && write(g_toParent, &letter, 1) != 1)
        _exit(3);
}

template <Room kRoom>
Hooks Recording()
{
    return {[] { Record<kRoom>("prepare"); },
            [] { Record<kRoom>("parent"); },
            [] { Record<kRoom>("child"); },
            RecordToParent<kRoom>,
            RecordToParent<kRoom>,
            [](std::vector<std::string> &leftBehind) {
                Record<kRoom>("reset");
                if (kRoom == Room::Kernel)
                    leftBehind.push_back("a file of the kernel");
            }};
}

template <Room kRoom>
int &EnterRecording()
{
    return ntsim::process::Enter<int>(kRoom, Recording<kRoom>());
}

class ProcessOrder : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Started innermost, outermost and in between, as a program's first calls may.
        EnterRecording<Room::DebugOutput>();
        EnterRecording<Room::HandleTable>();
        EnterRecording<Room::Kernel>();
        EnterRecording<Room::Clock>();
        EnterRecording<Room::FaultPlan>();
        EnterRecording<Room::HostClient>();
    }

    // Runs `body` in a child, which ends by exit status 0 unless it says otherwise, and returns
    // what the child wrote to its parent.
    static std::string InChild(void (*body)())
    {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            g_toParent = ends[1];
            body();
            _exit(0);
        }
        close(ends[1]);
        std::string said;
        char buffer[256];
        for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<size_t>(got));
        close(ends[0]);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return said;
    }
};

TEST_F(ProcessOrder, ARoomKeepsTheStateOfItsFirstEntry)
{
    int &state = EnterRecording<Room::Kernel>();
    state = 7;
    EXPECT_EQ(&ntsim::process::Enter<int>(Room::Kernel), &state);
    EXPECT_EQ(ntsim::process::Enter<int>(Room::Kernel), 7);
}

TEST_F(ProcessOrder, AForkLocksOutermostFirstAndLetsGoInnermostFirst)
{
    g_calls.clear();
    const std::string inChild = InChild([] {
        if (write(g_toParent, g_calls.data(), g_calls.size()) != static_cast<ssize_t>(g_calls.size()))
            _exit(1);
    });

    const std::string prepared = "prepare T,prepare O,prepare K,prepare F,prepare D,prepare C,";
    EXPECT_EQ(g_calls, prepared + "parent C,parent D,parent F,parent K,parent O,parent T,");
    EXPECT_EQ(inChild, prepared + "child C,child D,child F,child K,child O,child T,");
}

TEST_F(ProcessOrder, ExitAndQuickExitEndTheRoomsOutermostFirst)
{
    EXPECT_EQ(InChild([] { exit(0); }), "TOFKDC");
    EXPECT_EQ(InChild([] { quick_exit(0); }), "TOFKDC");
}

TEST_F(ProcessOrder, ResetGoesOutermostFirstAndSaysWhatWasLeftBehind)
{
    g_calls.clear();
    EXPECT_EQ(ntsim::process::Reset(), std::vector<std::string>{"a file of the kernel"});
    EXPECT_EQ(g_calls, "reset T,reset O,reset F,reset K,reset D,reset C,");
}

} // namespace
