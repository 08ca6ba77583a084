#include "debug_reader.h"

#include <ntsim/kernel.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The notice the kernel puts where texts were lost: "ntsim: N debug texts dropped\n".
constexpr std::string_view kDroppedHead = "ntsim: ";
constexpr std::string_view kDroppedTail = " debug texts dropped\n";

uint64_t CountDropped(const std::string &text)
{
    uint64_t dropped = 0;
    for (size_t at = text.find(kDroppedTail); at != std::string::npos; at = text.find(kDroppedTail, at + 1)) {
        size_t start = text.rfind(kDroppedHead, at);
        if (start != std::string::npos)
            dropped += strtoull(text.c_str() + start + kDroppedHead.size(), nullptr, 10);
    }
    return dropped;
}

} // namespace

size_t DebugReader::Read()
{
    iterations_ = 0;
    std::string text = ntsim::kernel::TakeDebugOutput();
    dropped_ += CountDropped(text);
    return text.size();
}

void DebugReader::Finish(benchmark::State &state)
{
    Read();
    state.counters["dropped"] = static_cast<double>(dropped_);
}
