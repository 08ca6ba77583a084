#include "debug_reader.h"

#include <ntsim/kernel.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// The notice the kernel puts where texts were lost: "ntsim: N debug texts dropped\n".
constexpr std::string_view kDroppedNotice = "ntsim: ";
constexpr std::string_view kDroppedTail = " debug texts dropped\n";

uint64_t CountDropped(const std::string &text)
{
    uint64_t dropped = 0;
    for (size_t at = text.find(kDroppedTail); at != std::string::npos; at = text.find(kDroppedTail, at + 1)) {
        size_t start = text.rfind(kDroppedNotice, at);
        if (start != std::string::npos)
            dropped += strtoull(text.c_str() + start + kDroppedNotice.size(), nullptr, 10);
    }
    return dropped;
}

} // namespace

DebugReader::DebugReader() : thread_([this] { Read(); }) {}

DebugReader::~DebugReader()
{
    Stop();
}

uint64_t DebugReader::Stop()
{
    if (thread_.joinable()) {
        stopping_.store(true);
        thread_.join();
        dropped_ += CountDropped(ntsim::kernel::TakeDebugOutput());
    }
    return dropped_;
}

void DebugReader::Read()
{
    while (!stopping_.load()) {
        dropped_ += CountDropped(ntsim::kernel::TakeDebugOutput());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}
