// NTSIM_MSGLOG keeps to the rules of every log of the platform: a place that cannot take it is
// said once and blocks nothing, a failed write is said once and counted at the end, and a FIFO
// with a reader gets the boxes as one stream.
#include <windows.h>

#include <ntsim/msgbox.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class MessageLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        fifo_ = std::filesystem::temp_directory_path() /
                ("msglog." + std::to_string(getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove(fifo_);
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    }
    void TearDown() override
    {
        unsetenv("NTSIM_MSGLOG");
        std::filesystem::remove(fifo_);
    }

    std::filesystem::path fifo_;
};

TEST_F(MessageLog, APlaceThatCannotTakeTheLogIsSaidOnceAndBlocksNothing)
{
    struct Case {
        std::string where;
        std::string said;
    };
    const Case cases[] = {
        {"/tmp", "^ntsim: NTSIM_MSGLOG: cannot open /tmp for appending: Is a directory\n$"},
        {fifo_.string(),
         "^ntsim: NTSIM_MSGLOG: cannot open " + fifo_.string() + " for appending: no process has it open for reading\n$"},
        {"/dev/full", "^ntsim: NTSIM_MSGLOG: cannot write to /dev/full: No space left on device\n"
                      "ntsim: NTSIM_MSGLOG: 2 messages could not be written to /dev/full\n$"},
    };
    for (const Case &refused : cases) {
        EXPECT_EXIT(
            {
                alarm(10);
                setenv("NTSIM_MSGLOG", refused.where.c_str(), 1);
                ntsim::MessageBoxRecorder recorder;
                MessageBoxA(nullptr, "first", "One()", MB_OK);
                MessageBoxA(nullptr, "second", "Two()", MB_OK);
                exit(recorder.Calls().size() == 2 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), refused.said)
            << refused.where;
    }
}

TEST_F(MessageLog, AFifoWithAReaderGetsEveryBoxAsOneStream)
{
    std::string streamed;
    const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    setenv("NTSIM_MSGLOG", fifo_.c_str(), 1);
    {
        ntsim::MessageBoxRecorder recorder;
        MessageBoxA(nullptr, "first", "One()", MB_OK);
        MessageBoxA(nullptr, "second", "Two()", MB_OK);
    }
    char buffer[256];
    const ssize_t got = read(reader, buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), "One()\tfirst\nTwo()\tsecond\n");
    close(reader);
}

} // namespace
