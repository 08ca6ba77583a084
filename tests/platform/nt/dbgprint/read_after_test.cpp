// A reader of the debug output that keeps its place: it gets exactly what came after the place
// it has, and learns how much was cut away (by the bound on the kept text with a sink, by a
// take, by a clear) before it read it.
#include <dbgprint/debug_output.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <string>

namespace {

using ntsim::dbgprint::DebugOutput;

void Print(DebugOutput &output, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    output.Print(format, args);
    va_end(args);
}

class ReadAfter : public ::testing::Test {
protected:
    void TearDown() override
    {
        output_.CloseSink();
        std::filesystem::remove(sink_);
    }

    DebugOutput output_;
    std::filesystem::path sink_ = std::filesystem::temp_directory_path() / ("read_after." + std::to_string(getpid()));
};

TEST_F(ReadAfter, AReaderGetsWhatCameAfterItsPlaceAndNothingTwice)
{
    DebugOutput::Reading first = output_.ReadAfter(0);
    EXPECT_EQ(first.text, "");
    EXPECT_EQ(first.missed, 0u);

    Print(output_, "one %d\n", 1);
    Print(output_, "two %s\n", "2");
    DebugOutput::Reading second = output_.ReadAfter(first.next);
    EXPECT_EQ(second.text, "one 1\ntwo 2\n");
    EXPECT_EQ(second.missed, 0u);
    EXPECT_EQ(second.next, first.next + second.text.size());

    EXPECT_EQ(output_.ReadAfter(second.next).text, "");
    Print(output_, "three %x\n", 3);
    DebugOutput::Reading third = output_.ReadAfter(second.next);
    EXPECT_EQ(third.text, "three 3\n");
    EXPECT_EQ(third.missed, 0u);
    // Reading does not consume: another reader from the start sees all of it.
    EXPECT_EQ(output_.ReadAfter(0).text, "one 1\ntwo 2\nthree 3\n");
    EXPECT_EQ(output_.Read(), "one 1\ntwo 2\nthree 3\n");
}

TEST_F(ReadAfter, AReaderBehindATakeOrAClearIsToldHowMuchItMissed)
{
    Print(output_, "before %d\n", 1);
    DebugOutput::Reading early = output_.ReadAfter(0);
    Print(output_, "taken %d\n", 2);
    EXPECT_EQ(output_.Take(), "before 1\ntaken 2\n");
    Print(output_, "after %d\n", 3);

    DebugOutput::Reading late = output_.ReadAfter(early.next);
    EXPECT_EQ(late.missed, std::string("taken 2\n").size());
    EXPECT_EQ(late.text, "after 3\n");

    output_.Clear();
    Print(output_, "fresh %d\n", 4);
    DebugOutput::Reading cleared = output_.ReadAfter(late.next);
    EXPECT_EQ(cleared.missed, 0u) << "it had read all that the clear forgot";
    EXPECT_EQ(cleared.text, "fresh 4\n");
}

TEST_F(ReadAfter, AReaderThatFellBehindTheBoundOfTheKeptTextIsToldAndGoesOnFromALinesStart)
{
    output_.OpenSink(sink_.c_str());
    DebugOutput::Reading start = output_.ReadAfter(0);
    // Well past the 2 MiB that memory keeps with a sink, in lines of 64 bytes.
    const std::string line(63, 'x');
    const size_t lines = (size_t{5} << 20) / 64;
    for (size_t n = 0; n < lines; ++n)
        Print(output_, "%s\n", line.c_str());

    DebugOutput::Reading behind = output_.ReadAfter(start.next);
    EXPECT_GT(behind.missed, 0u);
    EXPECT_EQ(behind.missed % 64, 0u) << "whole lines";
    EXPECT_EQ(behind.missed + behind.text.size(), lines * 64);
    EXPECT_EQ(behind.next, start.next + lines * 64);
    EXPECT_LE(behind.text.size(), size_t{2} << 20);

    Print(output_, "last %d\n", 1);
    DebugOutput::Reading caughtUp = output_.ReadAfter(behind.next);
    EXPECT_EQ(caughtUp.missed, 0u);
    EXPECT_EQ(caughtUp.text, "last 1\n");
}

} // namespace
