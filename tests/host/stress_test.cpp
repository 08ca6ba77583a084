// Eight programs at once on one host, some of them killed at random while their requests run:
// afterwards the host holds nothing of theirs, and each request that a program saw complete left
// its debug texts.
#include "host_fixture.h"

#include <atomic>
#include <random>

namespace {

// The host's debug output goes to a file, as a log writer's would: with a file every text is
// kept (a print waits for room), where the memory alone would drop texts that eight busy
// programs print faster than a reader reads.
class HostUnderStress : public InProcessHost {
protected:
    void SetUp() override
    {
        logFolder_ = ScratchFolder();
        log_ = logFolder_ / "debug.log";
        setenv("NTSIM_DBGLOG", log_.c_str(), 1);
        InProcessHost::SetUp();
    }

    void TearDown() override
    {
        InProcessHost::TearDown();
        unsetenv("NTSIM_DBGLOG");
        fs::remove_all(logFolder_);
    }

    fs::path logFolder_;
    fs::path log_;
};

size_t CompletedReads(const std::string &output)
{
    std::istringstream lines(output);
    size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line == "ok";
    return count;
}

TEST_F(HostUnderStress, ClientsKilledAtRandomLeaveNothingAndEveryCompletedRequestItsTexts)
{
    constexpr int kClients = 8;
    constexpr int kReads = 3000;
    // Those that die have more to read than any could finish before its death comes, however
    // fast the host answers, so that every death falls while its program runs.
    constexpr int kReadsOfTheDoomed = 10'000'000;
    std::mt19937 random(12345);
    std::vector<Process *> clients;
    for (int n = 0; n < kClients; ++n) {
        const int reads = n % 2 == 0 ? kReadsOfTheDoomed : kReads;
        clients.push_back(&Client({"open", "0", "reads", std::to_string(reads), "close"}, std::string("c").append(std::to_string(n))));
    }
    // Half of them die at a random moment of their run.
    for (int n = 0; n < kClients; n += 2) {
        usleep(static_cast<useconds_t>(random() % 8000));
        clients[n]->Signal(SIGKILL);
    }
    size_t completed = 0, opened = 0;
    for (int n = 0; n < kClients; ++n) {
        std::string output = clients[n]->RestOfOutput();
        completed += CompletedReads(output);
        opened += output.starts_with("open ok\n");
        int status = clients[n]->Wait();
        if (n % 2 == 0) {
            EXPECT_EQ(status, 128 + SIGKILL);
        } else {
            EXPECT_EQ(status, 0) << ClientErrors(std::string("c").append(std::to_string(n)));
            EXPECT_EQ(CompletedReads(output), static_cast<size_t>(kReads));
        }
    }
    ASSERT_TRUE(SessionsBecome(0));
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
    // The shutdown writes out the rest of the log.
    EXPECT_TRUE(ntsim::kernel::Shutdown().Empty());
    const std::string texts = ReadWholeFile(log_);

    EXPECT_EQ(Count(texts, "debug texts dropped"), 0u);
    EXPECT_GE(Count(texts, "\tExiting ZarnReadDigitalPort()...\n"), completed);
    // A program killed before its open completed may or may not have reached the driver.
    EXPECT_GE(Count(texts, "\tIRP_MJ_CREATE\n"), opened);
    EXPECT_EQ(Count(texts, "\tIRP_MJ_CLOSE\n"), Count(texts, "\tIRP_MJ_CREATE\n"));
}

} // namespace
