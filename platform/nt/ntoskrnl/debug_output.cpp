#include "debug_output.h"

#include <ntddk.h>

#include <ntsim/kernel.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace ntsim::kernel::detail {
namespace {

struct DebugOutputState {
    std::mutex lock;
    std::string text;
    FILE *log = nullptr;
    bool logIsFile = false;
};

DebugOutputState &Output()
{
    static DebugOutputState *state = new DebugOutputState;
    return *state;
}

void Emit(const char *bytes, size_t length)
{
    DebugOutputState &out = Output();
    std::lock_guard guard(out.lock);
    out.text.append(bytes, length);
    if (out.log != nullptr) {
        fwrite(bytes, 1, length, out.log);
        fflush(out.log);
    }
}

} // namespace

void OpenDebugLog()
{
    CloseDebugLog();
    const char *where = getenv("NTSIM_DBGLOG");
    if (where == nullptr || *where == '\0')
        return;
    DebugOutputState &out = Output();
    std::lock_guard guard(out.lock);
    if (std::string(where) == "-") {
        out.log = stderr;
        out.logIsFile = false;
        return;
    }
    out.log = fopen(where, "ab");
    out.logIsFile = out.log != nullptr;
    if (out.log == nullptr)
        fprintf(stderr, "ntsim: NTSIM_DBGLOG: cannot open %s for appending; debug output stays in memory\n",
                where);
}

void CloseDebugLog()
{
    DebugOutputState &out = Output();
    std::lock_guard guard(out.lock);
    if (out.logIsFile)
        fclose(out.log);
    out.log = nullptr;
    out.logIsFile = false;
}

void ClearDebugOutput()
{
    DebugOutputState &out = Output();
    std::lock_guard guard(out.lock);
    out.text.clear();
}

} // namespace ntsim::kernel::detail

namespace ntsim::kernel {

std::string DebugOutput()
{
    auto &out = detail::Output();
    std::lock_guard guard(out.lock);
    return out.text;
}

std::string TakeDebugOutput()
{
    auto &out = detail::Output();
    std::lock_guard guard(out.lock);
    std::string taken;
    taken.swap(out.text);
    return taken;
}

} // namespace ntsim::kernel

extern "C" ULONG DbgPrint(PCSTR Format, ...)
{
    // Requests print on every call: format on the stack and reach for the heap only for long texts.
    char small[512];
    va_list args;
    va_start(args, Format);
    int length = vsnprintf(small, sizeof small, Format, args);
    va_end(args);
    if (length < 0)
        return STATUS_INVALID_PARAMETER;
    if (static_cast<size_t>(length) < sizeof small) {
        ntsim::kernel::detail::Emit(small, static_cast<size_t>(length));
        return STATUS_SUCCESS;
    }
    std::string large(static_cast<size_t>(length) + 1, '\0');
    va_start(args, Format);
    vsnprintf(large.data(), large.size(), Format, args);
    va_end(args);
    ntsim::kernel::detail::Emit(large.data(), static_cast<size_t>(length));
    return STATUS_SUCCESS;
}
