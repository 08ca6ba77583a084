// DbgPrint keeps the format and its integer arguments in the ring; the text is made when the
// output is read or when the writer, a thread of its own, copies it to the sink.
#include "debug_output.h"

#include "format_cache.h"
#include "print_ring.h"

#include <ntddk.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace ntsim::dbgprint {
namespace {

// A print as the ring keeps it: the format and its arguments, or, when the format is null, a
// text made at once, whose bytes (from malloc, the reader's to free) arguments[0] points to
// and whose length arguments[1] holds.
struct PrintRecord {
    const DebugFormat *format;
    uint64_t arguments[kMaxDeferredArguments];
};

using Ring = PrintRing<PrintRecord, size_t{1} << 15>;
static_assert(sizeof(Ring::Record) == 64);

// How long texts may wait for the writer when few are printed.
constexpr auto kWriterPeriod = std::chrono::milliseconds(10);

void AppendDropped(std::string &text, uint64_t count)
{
    text += "ntsim: " + std::to_string(count) + " debug texts dropped\n";
}

void ForgetRecord(Ring::Record &record)
{
    if (record.payload.format == nullptr)
        free(reinterpret_cast<char *>(record.payload.arguments[0]));
}

} // namespace

struct DebugOutput::State {
    Ring ring;

    std::mutex lock; // the reader's: held while the ring is read into the text and the sink
    std::string text;
    FILE *sink = nullptr;
    bool sinkIsFile = false;

    std::mutex writerLock;
    std::condition_variable writerWake;
    bool writerStopping = false;
    std::atomic<bool> writerRunning{false};
    std::thread writer;

    // Makes the texts of every published record, in order, and copies them to the sink.
    void ReadRingLocked()
    {
        const size_t start = text.size();
        // Room for the usual text of each record at once, rather than by doubling as they come.
        constexpr size_t kUsualText = 48;
        text.reserve(start + ring.Waiting() * kUsualText);
        ring.TakeRecords([this](Ring::Record &record) {
            if (record.droppedBefore != 0)
                AppendDropped(text, record.droppedBefore);
            const PrintRecord &print = record.payload;
            if (print.format != nullptr)
                AppendFormatted(text, *print.format, print.arguments);
            else
                text.append(reinterpret_cast<const char *>(print.arguments[0]), print.arguments[1]);
            ForgetRecord(record);
        });
        if (uint64_t dropped = ring.TakeDropped())
            AppendDropped(text, dropped);
        if (sink != nullptr && text.size() > start) {
            fwrite(text.data() + start, 1, text.size() - start, sink);
            fflush(sink);
        }
    }

    void ReadRing()
    {
        std::lock_guard guard(lock);
        ReadRingLocked();
    }

    void WriteSink()
    {
        std::unique_lock wait(writerLock);
        while (!writerStopping) {
            writerWake.wait_for(wait, kWriterPeriod);
            wait.unlock();
            ReadRing();
            wait.lock();
        }
    }

    void StopWriter()
    {
        if (!writer.joinable())
            return;
        {
            std::lock_guard guard(writerLock);
            writerStopping = true;
        }
        writerWake.notify_one();
        writer.join();
        writerRunning.store(false);
        writerStopping = false;
    }

    // A text that cannot wait (its arguments may not outlive the call) is made now and kept whole.
    uint32_t PrintAtOnce(const char *format, va_list args)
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
            ring.CountDropped();
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        Ring::Record *record = ring.Claim();
        if (record == nullptr) {
            ring.CountDropped();
            free(bytes);
            return STATUS_SUCCESS;
        }
        record->payload.format = nullptr;
        record->payload.arguments[0] = reinterpret_cast<uint64_t>(bytes);
        record->payload.arguments[1] = static_cast<uint64_t>(length);
        Ring::Publish(record);
        return STATUS_SUCCESS;
    }
};

namespace {

// The print path, inlined into DbgPrint: a lookup, a claim, the arguments, a publish.
[[gnu::always_inline]] inline uint32_t PrintTo(DebugOutput::State &out, const char *text, va_list args)
{
    const DebugFormat *format = LookUpFormat(text);
    if (format == nullptr || !format->deferred)
        return out.PrintAtOnce(text, args);
    Ring::Record *record = out.ring.Claim();
    if (record == nullptr) {
        out.ring.CountDropped(); // and reported with the next text kept
        return STATUS_SUCCESS;
    }
    for (int argument = 0; argument < format->argumentCount; ++argument)
        record->payload.arguments[argument] = format->kinds[argument] == ArgumentKind::Int
                                                  ? va_arg(args, unsigned int)
                                                  : va_arg(args, unsigned long long);
    record->payload.format = format;
    Ring::Publish(record);
    if (out.ring.WantsReader(record) && out.writerRunning.load(std::memory_order_relaxed))
        out.writerWake.notify_one();
    return STATUS_SUCCESS;
}

// Outputs with an open sink, for the process's own ways out.
std::array<std::atomic<DebugOutput *>, 8> g_withSink;

void Register(DebugOutput *output)
{
    for (std::atomic<DebugOutput *> &slot : g_withSink) {
        DebugOutput *empty = nullptr;
        if (slot.compare_exchange_strong(empty, output))
            return;
    }
}

void Unregister(DebugOutput *output)
{
    for (std::atomic<DebugOutput *> &slot : g_withSink) {
        DebugOutput *mine = output;
        slot.compare_exchange_strong(mine, nullptr);
    }
}

// A process that ends by quick_exit skips the shutdown; what was printed still reaches the sink.
void FlushAtQuickExit()
{
    for (std::atomic<DebugOutput *> &slot : g_withSink)
        if (DebugOutput *output = slot.load())
            output->Flush();
}

} // namespace

DebugOutput::DebugOutput() : state_(std::make_unique<State>()) {}

DebugOutput::~DebugOutput()
{
    CloseSink();
    Clear();
}

void DebugOutput::OpenSink(const char *setting)
{
    static const bool handlerInstalled = at_quick_exit(FlushAtQuickExit) == 0;
    (void)handlerInstalled;
    CloseSink();
    if (setting == nullptr || *setting == '\0')
        return;
    State &out = *state_;
    {
        std::lock_guard guard(out.lock);
        if (std::string(setting) == "-") {
            out.sink = stderr;
            out.sinkIsFile = false;
        } else {
            out.sink = fopen(setting, "ab");
            out.sinkIsFile = out.sink != nullptr;
            if (out.sink == nullptr) {
                fprintf(stderr, "ntsim: NTSIM_DBGLOG: cannot open %s for appending; debug output stays in memory\n",
                        setting);
                return;
            }
        }
    }
    Register(this);
    out.writerRunning.store(true);
    out.writer = std::thread([&out] { out.WriteSink(); });
}

void DebugOutput::CloseSink()
{
    State &out = *state_;
    out.StopWriter();
    Unregister(this);
    std::lock_guard guard(out.lock);
    out.ReadRingLocked();
    if (out.sinkIsFile)
        fclose(out.sink);
    out.sink = nullptr;
    out.sinkIsFile = false;
}

void DebugOutput::Flush()
{
    state_->ReadRing();
}

uint32_t DebugOutput::Print(const char *text, va_list args)
{
    return PrintTo(*state_, text, args);
}

std::string DebugOutput::Read()
{
    State &out = *state_;
    std::lock_guard guard(out.lock);
    out.ReadRingLocked();
    return out.text;
}

std::string DebugOutput::Take()
{
    State &out = *state_;
    std::lock_guard guard(out.lock);
    out.ReadRingLocked();
    std::string taken;
    taken.swap(out.text);
    return taken;
}

void DebugOutput::Clear()
{
    State &out = *state_;
    std::lock_guard guard(out.lock);
    out.ring.TakeRecords(ForgetRecord);
    out.ring.TakeDropped();
    out.text.clear();
}

namespace {

std::atomic<DebugOutput::State *> g_kernelOutput{nullptr}; // KernelDebugOutput's, once made

} // namespace

DebugOutput &KernelDebugOutput()
{
    static DebugOutput *output = [] {
        auto *made = new DebugOutput;
        g_kernelOutput.store(made->state_.get(), std::memory_order_release);
        return made;
    }();
    return *output;
}

} // namespace ntsim::dbgprint

extern "C" ULONG DbgPrint(PCSTR Format, ...)
{
    if (Format == nullptr)
        return STATUS_INVALID_PARAMETER;
    va_list args;
    va_start(args, Format);
    using ntsim::dbgprint::g_kernelOutput;
    ntsim::dbgprint::DebugOutput::State *output = g_kernelOutput.load(std::memory_order_acquire);
    if (output == nullptr) {
        ntsim::dbgprint::KernelDebugOutput();
        output = g_kernelOutput.load(std::memory_order_acquire);
    }
    ULONG status = ntsim::dbgprint::PrintTo(*output, Format, args);
    va_end(args);
    return status;
}
