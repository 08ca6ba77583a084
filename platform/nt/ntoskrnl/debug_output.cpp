// DbgPrint keeps the format and its integer arguments in the ring; the text is made when the
// buffer is read or when the log writer, a thread of its own, copies it to NTSIM_DBGLOG.
#include "debug_output.h"

#include "debug_format.h"
#include "debug_ring.h"

#include <ntddk.h>

#include <ntsim/kernel.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace ntsim::kernel::detail {
namespace {

// Static and zero-initialised: the ring costs nothing at start-up and no page before it is used.
constinit DebugRing g_debugRing;

// How long texts may wait for the log writer when few are printed.
constexpr auto kLogWriterPeriod = std::chrono::milliseconds(10);

struct DebugOutputState {
    std::mutex lock; // the reader's: held while the ring is read into the text and the log
    std::string text;
    FILE *log = nullptr;
    bool logIsFile = false;

    std::mutex writerLock;
    std::condition_variable writerWake;
    bool writerStopping = false;
    std::atomic<bool> writerRunning{false};
    std::thread writer;
};

DebugOutputState &Output()
{
    // Never destroyed, so that prints from other libraries' exit handlers still have a ring.
    static DebugOutputState *state = new DebugOutputState;
    return *state;
}

void AppendDropped(std::string &text, uint64_t count)
{
    text += "ntsim: " + std::to_string(count) + " debug texts dropped\n";
}

void ForgetRecord(DebugRecord &record)
{
    if (record.format == nullptr)
        free(reinterpret_cast<char *>(record.arguments[0]));
}

// Makes the texts of every published record, in order, and copies them to the log.
void ReadRingLocked(DebugOutputState &out)
{
    const size_t start = out.text.size();
    // Room for the usual text of each record at once, rather than by doubling as they come.
    constexpr size_t kUsualText = 48;
    out.text.reserve(start + g_debugRing.Waiting() * kUsualText);
    g_debugRing.TakeRecords([&out](DebugRecord &record) {
        if (record.droppedBefore != 0)
            AppendDropped(out.text, record.droppedBefore);
        if (record.format != nullptr)
            AppendFormatted(out.text, *record.format, record.arguments);
        else
            out.text.append(reinterpret_cast<const char *>(record.arguments[0]), record.arguments[1]);
        ForgetRecord(record);
    });
    if (uint64_t dropped = g_debugRing.TakeDropped())
        AppendDropped(out.text, dropped);
    if (out.log != nullptr && out.text.size() > start) {
        fwrite(out.text.data() + start, 1, out.text.size() - start, out.log);
        fflush(out.log);
    }
}

void ReadRing()
{
    DebugOutputState &out = Output();
    std::lock_guard guard(out.lock);
    ReadRingLocked(out);
}

void WriteLog()
{
    DebugOutputState &out = Output();
    std::unique_lock wait(out.writerLock);
    while (!out.writerStopping) {
        out.writerWake.wait_for(wait, kLogWriterPeriod);
        wait.unlock();
        ReadRing();
        wait.lock();
    }
}

void StopLogWriter()
{
    DebugOutputState &out = Output();
    if (!out.writer.joinable())
        return;
    {
        std::lock_guard guard(out.writerLock);
        out.writerStopping = true;
    }
    out.writerWake.notify_one();
    out.writer.join();
    out.writerRunning.store(false);
    out.writerStopping = false;
}

// A text that cannot wait (its arguments may not outlive the call) is made now and kept whole.
ULONG PrintAtOnce(PCSTR format, va_list args)
{
    va_list again;
    va_copy(again, args);
    char small[512];
    int length = vsnprintf(small, sizeof small, format, args);
    if (length < 0) {
        va_end(again);
        return STATUS_INVALID_PARAMETER;
    }
    char *bytes = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (bytes != nullptr) {
        if (static_cast<size_t>(length) < sizeof small)
            memcpy(bytes, small, static_cast<size_t>(length));
        else
            vsnprintf(bytes, static_cast<size_t>(length) + 1, format, again);
    }
    va_end(again);
    if (bytes == nullptr) {
        g_debugRing.CountDropped();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    DebugRecord *record = g_debugRing.Claim();
    if (record == nullptr) {
        free(bytes);
        return STATUS_SUCCESS;
    }
    record->format = nullptr;
    record->arguments[0] = reinterpret_cast<uint64_t>(bytes);
    record->arguments[1] = static_cast<uint64_t>(length);
    g_debugRing.Publish(record);
    return STATUS_SUCCESS;
}

ULONG Print(PCSTR text, va_list args)
{
    const DebugFormat *format = LookUpDebugFormat(text);
    if (format == nullptr || !format->deferred)
        return PrintAtOnce(text, args);
    DebugRecord *record = g_debugRing.Claim();
    if (record == nullptr)
        return STATUS_SUCCESS; // counted, and reported with the next text kept
    for (int argument = 0; argument < format->argumentCount; ++argument)
        record->arguments[argument] = format->kinds[argument] == ArgumentKind::Int
                                          ? va_arg(args, unsigned int)
                                          : va_arg(args, unsigned long long);
    record->format = format;
    g_debugRing.Publish(record);
    DebugOutputState &out = Output();
    if (g_debugRing.WantsReader(record) && out.writerRunning.load(std::memory_order_relaxed))
        out.writerWake.notify_one();
    return STATUS_SUCCESS;
}

// A process that ends by quick_exit skips the shutdown; what was printed still reaches the log.
void WriteLogAtQuickExit()
{
    ReadRing();
}

} // namespace

void OpenDebugLog()
{
    static const bool handlerInstalled = at_quick_exit(WriteLogAtQuickExit) == 0;
    (void)handlerInstalled;
    CloseDebugLog();
    const char *where = getenv("NTSIM_DBGLOG");
    if (where == nullptr || *where == '\0')
        return;
    DebugOutputState &out = Output();
    {
        std::lock_guard guard(out.lock);
        if (std::string(where) == "-") {
            out.log = stderr;
            out.logIsFile = false;
        } else {
            out.log = fopen(where, "ab");
            out.logIsFile = out.log != nullptr;
            if (out.log == nullptr) {
                fprintf(stderr, "ntsim: NTSIM_DBGLOG: cannot open %s for appending; debug output stays in memory\n",
                        where);
                return;
            }
        }
    }
    out.writerRunning.store(true);
    out.writer = std::thread(WriteLog);
}

void CloseDebugLog()
{
    StopLogWriter();
    DebugOutputState &out = Output();
    std::lock_guard guard(out.lock);
    ReadRingLocked(out);
    if (out.logIsFile)
        fclose(out.log);
    out.log = nullptr;
    out.logIsFile = false;
}

void ClearDebugOutput()
{
    DebugOutputState &out = Output();
    std::lock_guard guard(out.lock);
    g_debugRing.TakeRecords(ForgetRecord);
    g_debugRing.TakeDropped();
    out.text.clear();
}

} // namespace ntsim::kernel::detail

namespace ntsim::kernel {

std::string DebugOutput()
{
    auto &out = detail::Output();
    std::lock_guard guard(out.lock);
    detail::ReadRingLocked(out);
    return out.text;
}

std::string TakeDebugOutput()
{
    auto &out = detail::Output();
    std::lock_guard guard(out.lock);
    detail::ReadRingLocked(out);
    std::string taken;
    taken.swap(out.text);
    return taken;
}

} // namespace ntsim::kernel

extern "C" ULONG DbgPrint(PCSTR Format, ...)
{
    if (Format == nullptr)
        return STATUS_INVALID_PARAMETER;
    va_list args;
    va_start(args, Format);
    ULONG status = ntsim::kernel::detail::Print(Format, args);
    va_end(args);
    return status;
}
