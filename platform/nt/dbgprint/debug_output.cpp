// DbgPrint keeps the format and its integer arguments in the ring; the text is made when the
// output is read or when the writer, a thread of its own, copies it to the sink.
#include "debug_output.h"

#include "format_cache.h"
#include "thread_rings.h"

#include <ntddk.h>

#include <ntsim/log_sink.h>
#include <ntsim/process.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ntsim::dbgprint {

// The printer's words of this thread's ring in the kernel's output, null before its first print;
// named for DbgPrint's entry.
constinit thread_local PrinterWords *t_kernelPrinter __asm__("ntsim_dbgprint_t_kernel_printer")
    __attribute__((tls_model("initial-exec"), visibility("hidden"))) = nullptr;

namespace {

// A print as a ring keeps it: the format and its arguments, or, when the format is null, a
// text made at once, whose bytes (from malloc, the reader's to free) arguments[0] points to
// and whose length arguments[1] holds, or, when it is kDropped, the count of the thread's
// prints dropped so far, in arguments[0].
struct PrintRecord {
    const DebugFormat *format;
    uint64_t arguments[kMaxDeferredArguments];
    uint64_t unused; // a record is a cache line
};

// Each thread's ring of an output holds this many prints.
using Rings = RingSet<PrintRecord, size_t{1} << 13>;
using Ring = Rings::Ring;
static_assert(sizeof(Ring::Record) == 64);

const DebugFormat g_droppedMark{};
const DebugFormat *const kDropped = &g_droppedMark;

// The kernel output's ring of this thread, and its printer's words, which DbgPrint's entry
// reaches with one load (below).
constinit thread_local Ring *t_kernelRing [[gnu::tls_model("initial-exec")]] = nullptr;

// The rings of this thread in outputs other than the kernel's (tests make a few), by the
// output's number, which no other output has had.
struct OtherRing {
    uint64_t output;
    Ring *ring;
};
constinit thread_local OtherRing t_otherRings[4] = {};
std::atomic<uint64_t> g_outputNumbers{1};

// How long texts may wait for the writer when few are printed.
constexpr auto kWriterPeriod = std::chrono::milliseconds(10);
// After this many periods without a print the writer sleeps until a print wakes it: a process
// that prints nothing costs no wakeups. An ending signal, which may not wake it, waits a quiet
// writer's period at the most.
constexpr unsigned kQuietPeriods = 10;
constexpr auto kQuietWriterPeriod = std::chrono::milliseconds(100);
// With a sink, the text kept for the in-memory readers is the last this many bytes at the most
// (from a line's start); the sink has all of it.
constexpr size_t kKeptWithSink = size_t{1} << 20;
// How long a fatal signal waits for the texts printed before it to be written.
constexpr auto kSignalFlushLimit = std::chrono::seconds(2);

// The integer arguments of a deferred print, a word each; the words of arguments narrower
// than a word are taken at their conversion's width when the text is made.
using Words = uint64_t[kMaxDeferredArguments];

void AppendDropped(std::string &text, uint64_t count)
{
    text += "ntsim: " + std::to_string(count) + " debug texts dropped\n";
}

void ForgetRecord(Ring::Record &record)
{
    if (record.payload.format == nullptr)
        free(reinterpret_cast<char *>(record.payload.arguments[0]));
}

void FillDropped(PrintRecord &print, uint64_t total)
{
    print.format = kDropped;
    print.arguments[0] = total;
}

// Ended threads' rings kept for the threads that start next, read and empty.
constexpr size_t kSpareRings = 4;
// The most text that a thread makes ahead of the reader and that waits to be merged (the texts
// of some 1,300 prints): enough for the printers to make their texts in parallel while the
// writer merges, little enough that the memory stays bounded (README.md).
constexpr size_t kMadeAhead = 64 * 1024;

// A thread's kernel ring is its own until the thread ends; then it is read and kept for another
// thread or let go. (A thread that prints from a later destructor takes another.)
void RingOfEndedThread(void *ring)
{
    t_kernelRing = nullptr;
    t_kernelPrinter = nullptr;
    static_cast<Ring *>(ring)->orphaned.store(true);
}

pthread_key_t RingKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t made;
        pthread_key_create(&made, RingOfEndedThread);
        return made;
    }();
    return key;
}

void NoteThreadsKernelRing(Ring *ring)
{
    pthread_setspecific(RingKey(), ring);
}

// The signals whose default action ends the process and after which the log must be whole.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t EndingSignals()
{
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kEndingSignals)
        sigaddset(&ending, signal);
    return ending;
}

// Runs `start` with the ending signals blocked, so that a thread it starts never takes them.
template <typename Start>
void WithEndingSignalsBlocked(Start &&start)
{
    const sigset_t ending = EndingSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    start();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The sink's lock, held with the ending signals blocked in the holder: an ending signal's flush
// waits for the writer, which needs this lock, so the signal must never be taken by the thread
// that holds it. It waits in the holder until the lock is let go, or goes to another thread.
class SinkHold {
public:
    explicit SinkHold(std::mutex &lock) : lock_(lock)
    {
        Block();
        lock_.lock();
        held_ = true;
    }
    SinkHold(std::mutex &lock, std::try_to_lock_t) : lock_(lock)
    {
        Block();
        held_ = lock_.try_lock();
        if (!held_)
            Unblock();
    }
    ~SinkHold()
    {
        if (!held_)
            return;
        lock_.unlock();
        Unblock();
    }
    SinkHold(const SinkHold &) = delete;
    SinkHold &operator=(const SinkHold &) = delete;

    bool Held() const { return held_; }

private:
    void Block()
    {
        const sigset_t ending = EndingSignals();
        pthread_sigmask(SIG_BLOCK, &ending, &before_);
    }
    void Unblock() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

    std::mutex &lock_;
    sigset_t before_;
    bool held_ = false;
};

// The writer's bell: rung by whoever wants the writer up (a quarter of the ring filled, the
// first print after a quiet spell, a stop, an ending signal's handler), waited on by the writer.
// A futex word, so that a signal handler may ring it.
long Futex(std::atomic<uint32_t> &word, int operation, uint32_t value, const timespec *timeout)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), operation, value, timeout, nullptr, 0);
}

void RingBell(std::atomic<uint32_t> &bell)
{
    bell.fetch_add(1);
    Futex(bell, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

// Sleeps while the bell stays at `rung`, for `period` at the most.
void AwaitBell(std::atomic<uint32_t> &bell, uint32_t rung, std::chrono::milliseconds period)
{
    const timespec timeout{0, static_cast<long>(std::chrono::nanoseconds(period).count())};
    Futex(bell, FUTEX_WAIT_PRIVATE, rung, &timeout);
}

} // namespace

struct DebugOutput::State {
    explicit State(bool kernels = false) : kernel(kernels), rings(this, &sinkOpen) {}

    const bool kernel; // the kernel's output, whose rings DbgPrint's way through reaches
    const uint64_t number = g_outputNumbers.fetch_add(1);
    std::atomic<bool> sinkOpen{false};
    Rings rings;

    // Taken first by whoever reads the ring, and held until what was read is in the sink, so
    // that the sink gets the texts in the order printed.
    std::mutex sinkLock;
    std::unique_ptr<LogSink> sink;

    // The text's, taken only by a holder of sinkLock: what was read is written to the sink
    // straight from the text, under it.
    std::mutex lock;
    std::string text;
    uint64_t textPlace = 0; // of text's first byte, in all the text ever kept

    std::atomic<uint32_t> writerBell{0};
    std::atomic<bool> writerStopping{false};
    std::unique_ptr<std::thread> writer;

    // Prints that wait for room (a sink is open and the ring is full).
    std::mutex roomLock;
    std::condition_variable roomFreed;
    std::atomic<int> waitingForRoom{0};

    // Asked by a signal handler, which cannot take locks: the writer flushes and answers.
    std::atomic<uint64_t> flushesAsked{0};
    std::atomic<uint64_t> flushesDone{0};

    // The text of one record, appended to `into`; the record's bytes made at once are freed.
    static void MakeText(Ring &ring, Ring::Record &record, std::string &into)
    {
        const PrintRecord &print = record.payload;
        if (print.format == kDropped) {
            if (const uint64_t dropped = ring.ReportDropped(print.arguments[0]))
                AppendDropped(into, dropped);
            return;
        }
        if (print.format != nullptr)
            AppendFormatted(into, *print.format, print.arguments);
        else
            into.append(reinterpret_cast<const char *>(print.arguments[0]), print.arguments[1]);
        ForgetRecord(record);
    }

    // Makes the texts of every record printed before, in order; gives how many texts it made.
    // `everything` also takes those printed as it reads (TakeTexts).
    uint64_t ReadRingLocked(bool everything)
    {
        // Room for the usual text of each record at once, rather than by doubling as they come.
        constexpr size_t kUsualText = 48;
        text.reserve(text.size() + rings.Waiting() * kUsualText);
        const uint64_t texts = rings.TakeTexts(text, MakeText, AppendDropped, everything);
        if (kernel)
            rings.ReleaseOrphans(kSpareRings);
        return texts;
    }

    // With a sink, the memory keeps only the last of the text: whole lines, kKeptWithSink bytes
    // or fewer, cut once it holds twice that so that cutting costs little.
    void BoundKeptTextLocked()
    {
        if (text.size() <= 2 * kKeptWithSink)
            return;
        size_t cut = text.size() - kKeptWithSink;
        const size_t lineStart = text.find('\n', cut - 1);
        if (lineStart != std::string::npos)
            cut = lineStart + 1;
        text.erase(0, cut);
        textPlace += cut;
    }

    // Reads the ring into the text and writes what it read to the sink; `then` sees the text
    // while it is still guarded. The caller holds sinkLock.
    template <typename Then>
    void ReadRingIntoSink(Then &&then, bool everything = false)
    {
        std::lock_guard guard(lock);
        const size_t start = text.size();
        const uint64_t records = ReadRingLocked(everything);
        // The rings have their room again while the sink writes.
        if (waitingForRoom.load() != 0)
            roomFreed.notify_all();
        if (sink != nullptr) {
            if (text.size() > start)
                sink->Append(std::string_view(text).substr(start), records);
            BoundKeptTextLocked();
        }
        then(text);
    }

    // All printed so far is in the sink, the start of a line too.
    void FlushLocked()
    {
        ReadRingIntoSink([](std::string &) {}, true);
        if (sink != nullptr)
            sink->Flush();
    }

    // The writer's thread, which never takes an ending signal: it reads when its period is out or
    // its bell rings, and flushes for a signal's handler that asked it to.
    void WriteSink()
    {
        unsigned quietPeriods = 0;
        while (!writerStopping.load()) {
            const uint32_t rung = writerBell.load();
            if (flushesAsked.load() == flushesDone.load()) {
                if (quietPeriods < kQuietPeriods) {
                    AwaitBell(writerBell, rung, kWriterPeriod);
                } else {
                    // Either the writer sees a print claimed, or the printer sees the writer asleep
                    // and rings once it has published.
                    if (rings.SleepIfAllRead())
                        AwaitBell(writerBell, rung, kQuietWriterPeriod);
                    rings.WakeReader();
                }
            }
            quietPeriods = rings.AllRead() ? quietPeriods + 1 : 0;
            const uint64_t asked = flushesAsked.load();
            {
                std::lock_guard sinkGuard(sinkLock); // this thread has the ending signals blocked
                if (asked != flushesDone.load())
                    FlushLocked();
                else
                    ReadRingIntoSink([](std::string &) {});
            }
            flushesDone.store(asked);
        }
    }

    void WakeQuietWriter()
    {
        if (rings.WakeReader())
            RingBell(writerBell);
    }

    void StartWriter()
    {
        writerStopping.store(false);
        WithEndingSignalsBlocked([this] { writer = std::make_unique<std::thread>([this] { WriteSink(); }); });
    }

    void StopWriter()
    {
        if (writer == nullptr)
            return;
        writerStopping.store(true);
        RingBell(writerBell);
        writer->join();
        writer.reset();
    }

    // This thread's ring of the output, made at its first print.
    Ring &ThisThreadsRing()
    {
        if (kernel) {
            if (t_kernelRing == nullptr) [[unlikely]] {
                t_kernelRing = &rings.Adopt();
                t_kernelPrinter = &t_kernelRing->Printer();
                NoteThreadsKernelRing(t_kernelRing);
            }
            return *t_kernelRing;
        }
        for (OtherRing &other : t_otherRings)
            if (other.output == number)
                return *other.ring;
        // A slot taken by another output is given up in turns: that output's next print in this
        // thread starts a ring of its own again, whose stamps follow those of the one before.
        Ring &adopted = rings.Adopt();
        t_otherRings[number % std::size(t_otherRings)] = {number, &adopted};
        return adopted;
    }

    // A claim in this thread's ring; when it is full and a sink is open, the print waits for
    // room, as a print to a debugger waits for the debugger: it reads the rings itself, or waits
    // while another does. Without a sink the print is dropped and counted: false.
    bool ClaimOrWait(Ring &ring, Ring::Claim &claim)
    {
        for (;;) {
            if (ring.TryClaim(claim) || ring.ClaimAfresh(claim, FillDropped))
                return true;
            if (!sinkOpen.load(std::memory_order_acquire)) {
                ring.CountDropped(); // and reported with the thread's next text kept
                return false;
            }
            // The thread makes its own texts while the writer is busy, in parallel with the other
            // printers, within a bound of what may wait made.
            if (Rings::MakeAhead(ring, MakeText, kMadeAhead))
                continue;
            if (SinkHold hold(sinkLock, std::try_to_lock); hold.Held()) {
                ReadRingIntoSink([](std::string &) {});
            } else {
                waitingForRoom.fetch_add(1);
                {
                    std::unique_lock wait(roomLock);
                    roomFreed.wait_for(wait, std::chrono::milliseconds(1));
                }
                waitingForRoom.fetch_sub(1);
            }
        }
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
        Ring &ring = ThisThreadsRing();
        if (bytes == nullptr) {
            ring.CountDropped();
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        Ring::Claim claim;
        if (!ClaimOrWait(ring, claim)) {
            free(bytes);
            return STATUS_SUCCESS;
        }
        claim.record->stamp = ring.Stamp();
        claim.record->payload.format = nullptr;
        claim.record->payload.arguments[0] = reinterpret_cast<uint64_t>(bytes);
        claim.record->payload.arguments[1] = static_cast<uint64_t>(length);
        return Published(ring, claim);
    }

    // A print whose format keeps its arguments: a claim, the words, a publish. Nothing stays
    // live across a call on the way: the rarer ways out are calls that finish the print.
    // `into` is this thread's ring of the output, null before its first print; `whenFull`
    // prints when there is none or it is full. A ring found full while nobody may ever read it
    // (no sink) drops the print at once.
    template <typename WhenFull>
    [[gnu::always_inline]] static uint32_t PrintWordsTo(Ring *into, WhenFull whenFull, const DebugFormat &format,
                                                        uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e)
    {
        Ring::Claim claim;
        if (into == nullptr || !into->TryClaim(claim)) [[unlikely]] {
            if (into != nullptr && into->DropsAtOnce()) {
                into->CountDropped();
                return STATUS_SUCCESS;
            }
            return whenFull(format, a, b, c, d, e);
        }
        Fill(*into, claim, format, a, b, c, d, e);
        into->Publish(claim);
        if (Ring::WantsReader(claim) || into->ReaderAsleep().load(std::memory_order_relaxed)) [[unlikely]]
            return static_cast<State *>(into->Owner())->CallWriter(*into, Ring::WantsReader(claim));
        return STATUS_SUCCESS;
    }

    uint32_t PrintWords(const DebugFormat &format, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e)
    {
        return PrintWordsTo(
            &ThisThreadsRing(),
            [this](const DebugFormat &full, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) {
                return PrintWordsWhenFull(full, a, b, c, d, e);
            },
            format, a, b, c, d, e);
    }

    [[gnu::noinline]] uint32_t PrintWordsWhenFull(const DebugFormat &format, uint64_t a, uint64_t b, uint64_t c,
                                                  uint64_t d, uint64_t e)
    {
        Ring &ring = ThisThreadsRing();
        Ring::Claim claim;
        if (!ClaimOrWait(ring, claim))
            return STATUS_SUCCESS;
        Fill(ring, claim, format, a, b, c, d, e);
        return Published(ring, claim);
    }

    [[gnu::always_inline]] static void Fill(const Ring &ring, const Ring::Claim &claim, const DebugFormat &format,
                                            uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e)
    {
        claim.record->stamp = ring.Stamp();
        PrintRecord &print = claim.record->payload;
        static_assert(kMaxDeferredArguments == 5);
        print.arguments[0] = a;
        print.arguments[1] = b;
        print.arguments[2] = c;
        print.arguments[3] = d;
        print.arguments[4] = e;
        print.format = &format;
    }

    // The same, its words taken from a caller's list as the format's kinds say.
    uint32_t PrintDeferred(const DebugFormat &format, va_list args)
    {
        Words words = {};
        for (int argument = 0; argument < format.argumentCount; ++argument)
            words[argument] = format.kinds[argument] == ArgumentKind::Int ? va_arg(args, unsigned int)
                                                                          : va_arg(args, unsigned long long);
        return PrintWords(format, words[0], words[1], words[2], words[3], words[4]);
    }

    uint32_t Published(Ring &ring, const Ring::Claim &claim)
    {
        ring.Publish(claim);
        if (Ring::WantsReader(claim) || ring.ReaderAsleep().load(std::memory_order_relaxed)) [[unlikely]]
            return CallWriter(ring, Ring::WantsReader(claim));
        return STATUS_SUCCESS;
    }

    // A quarter of the ring filled wakes a writer that waits its period out; the first print after
    // a quiet spell wakes a writer that sleeps.
    [[gnu::noinline]] uint32_t CallWriter(Ring &ring, bool wantsReader)
    {
        if (wantsReader && sinkOpen.load(std::memory_order_relaxed))
            RingBell(writerBell);
        if (ring.ReaderAsleep().load(std::memory_order_relaxed)) {
            ring.ReaderAsleep().store(0, std::memory_order_relaxed);
            WakeQuietWriter();
        }
        return STATUS_SUCCESS;
    }

    // A print found by its text: looked up, then kept or made at once.
    uint32_t Print(const char *text, va_list args)
    {
        if (text == nullptr)
            return STATUS_INVALID_PARAMETER;
        const DebugFormat *format = LookUpFormat(text);
        if (format == nullptr || !format->deferred)
            return PrintAtOnce(text, args);
        return PrintDeferred(*format, args);
    }
};

namespace {

std::atomic<DebugOutput::State *> g_kernelOutput{nullptr}; // KernelDebugOutput's, once made

// The outputs of the process, for its own ways out: quick_exit, the ending signals and fork.
// Slots are words, so that a signal handler may read them; past eight outputs (a process has
// one, and tests a few) an output goes without. The room of the process (ntsim/process.h),
// started by the first output made.
struct Outputs {
    std::array<std::atomic<DebugOutput::State *>, 8> slots{};
};
Outputs &TheOutputs();

void Register(DebugOutput::State *output)
{
    for (std::atomic<DebugOutput::State *> &slot : TheOutputs().slots) {
        DebugOutput::State *empty = nullptr;
        if (slot.compare_exchange_strong(empty, output))
            return;
    }
}

void Unregister(DebugOutput::State *output)
{
    for (std::atomic<DebugOutput::State *> &slot : TheOutputs().slots) {
        DebugOutput::State *mine = output;
        slot.compare_exchange_strong(mine, nullptr);
    }
}

template <typename Each>
void ForEachOutput(Each &&each)
{
    for (std::atomic<DebugOutput::State *> &slot : TheOutputs().slots)
        if (DebugOutput::State *output = slot.load())
            each(*output);
}

template <typename Each>
void ForEachWithSink(Each &&each)
{
    ForEachOutput([&each](DebugOutput::State &output) {
        if (output.sinkOpen.load())
            each(output);
    });
}

// A process that ends by quick_exit skips the shutdown; what was printed still reaches the sink.
void FlushAtQuickExit()
{
    ForEachWithSink([](DebugOutput::State &output) {
        SinkHold hold(output.sinkLock);
        output.FlushLocked();
    });
}

// An ending signal: the writers put out all that was printed before it (a handler may take no
// lock, so it asks them and waits, within a limit), then the signal ends the process as it
// would have without us.
void FlushAndEnd(int signal)
{
    const int savedErrno = errno;
    const auto deadline = std::chrono::steady_clock::now() + kSignalFlushLimit;
    ForEachWithSink([&](DebugOutput::State &output) {
        const uint64_t asked = output.flushesAsked.fetch_add(1) + 1;
        RingBell(output.writerBell);
        while (output.flushesDone.load() < asked && std::chrono::steady_clock::now() < deadline) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    });
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    errno = savedErrno;
    raise(signal); // pending until this handler returns, since the signal is blocked within it
}

// Takes the ending signals whose action is still the default one; a program's own handler or
// an ignored signal is left as it is.
void CatchEndingSignals()
{
    for (int signal : kEndingSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL)
            continue;
        struct sigaction flush {};
        flush.sa_handler = FlushAndEnd;
        sigemptyset(&flush.sa_mask);
        for (int other : kEndingSignals)
            sigaddset(&flush.sa_mask, other);
        flush.sa_flags = SA_RESTART;
        sigaction(signal, &flush, nullptr);
    }
}

// fork: every lock of the output is taken, so that the child finds each free and every record
// in a whole state. The parent writes what was printed before the fork; the child forgets it,
// and writes its own texts with a writer of its own.
//
// The forking thread holds the sink's lock across the fork, so it takes no ending signal until
// both sides let go (SinkHold's rule).
sigset_t g_maskBeforeFork;

void LockForFork()
{
    const sigset_t ending = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &ending, &g_maskBeforeFork);
    LockFormatsForFork();
    ForEachOutput([](DebugOutput::State &output) {
        output.sinkLock.lock();
        output.lock.lock();
        output.roomLock.lock();
        output.rings.LockAll();
    });
}

void UnlockInParent()
{
    ForEachOutput([](DebugOutput::State &output) {
        output.rings.UnlockAll();
        output.roomLock.unlock();
        output.lock.unlock();
        output.sinkLock.unlock();
    });
    UnlockFormatsAfterFork();
    pthread_sigmask(SIG_SETMASK, &g_maskBeforeFork, nullptr);
}

void StartAfreshInChild()
{
    ForEachOutput([](DebugOutput::State &output) {
        output.rings.UnlockAll();
        // Only the forking thread lives on: the other threads' kernel rings are read and go.
        output.rings.ForEachRing([&output](Ring &ring) {
            ring.DiscardAfterFork(ForgetRecord);
            if (output.kernel && &ring != t_kernelRing)
                ring.orphaned.store(true);
        });
        if (output.sink != nullptr)
            output.sink->ForgetHeld();
        output.writer.release(); // the parent's thread, which the child does not have
        output.waitingForRoom.store(0);
        output.flushesDone.store(output.flushesAsked.load());
        output.roomLock.unlock();
        output.lock.unlock();
        output.sinkLock.unlock();
        if (output.sinkOpen.load())
            output.StartWriter();
    });
    UnlockFormatsAfterFork();
    pthread_sigmask(SIG_SETMASK, &g_maskBeforeFork, nullptr);
}

Outputs &TheOutputs()
{
    static constexpr process::Hooks kHooks{
        .prepareFork = LockForFork,
        .parentAfterFork = UnlockInParent,
        .childAfterFork = StartAfreshInChild,
        .quickExit = FlushAtQuickExit,
    };
    static Outputs &outputs = process::Enter<Outputs>(process::Room::DebugOutput, kHooks);
    return outputs;
}


// The kernel's output, made at the first print of the process.
DebugOutput::State &KernelOutput()
{
    DebugOutput::State *output = g_kernelOutput.load(std::memory_order_acquire);
    if (output == nullptr) [[unlikely]] {
        KernelDebugOutput();
        output = g_kernelOutput.load(std::memory_order_acquire);
    }
    return *output;
}

} // namespace

DebugOutput::DebugOutput() : DebugOutput(std::make_unique<State>()) {}

DebugOutput::DebugOutput(std::unique_ptr<State> state) : state_(std::move(state))
{
    Register(state_.get());
}

DebugOutput::~DebugOutput()
{
    CloseSink();
    Unregister(state_.get());
    Clear();
}

void DebugOutput::OpenSink(const char *setting)
{
    CloseSink();
    if (setting == nullptr || *setting == '\0')
        return;
    State &out = *state_;
    std::string error;
    std::unique_ptr<LogSink> sink = LogSink::Open("NTSIM_DBGLOG", setting, "debug texts", error);
    if (sink == nullptr) {
        fprintf(stderr, "%s\n", error.c_str());
        return;
    }
    CatchEndingSignals();
    {
        SinkHold hold(out.sinkLock);
        out.sink = std::move(sink);
        out.sinkOpen.store(true, std::memory_order_release);
        // Room for the most the kept text holds and a ring's worth read into it, once: the
        // memory stays where it is, whichever thread reads.
        std::lock_guard guard(out.lock);
        out.text.reserve(2 * kKeptWithSink + Ring::kCapacity * 64);
    }
    out.StartWriter();
}

void DebugOutput::CloseSink()
{
    State &out = *state_;
    out.StopWriter();
    std::unique_ptr<LogSink> closing;
    {
        SinkHold hold(out.sinkLock);
        out.FlushLocked();
        out.sinkOpen.store(false, std::memory_order_release);
        closing = std::move(out.sink);
    }
    out.roomFreed.notify_all();
    closing.reset(); // says what could not be written
}

void DebugOutput::Flush()
{
    State &out = *state_;
    SinkHold hold(out.sinkLock);
    out.FlushLocked();
}

uint32_t DebugOutput::Print(const char *text, va_list args)
{
    return state_->Print(text, args);
}

std::string DebugOutput::Read()
{
    State &out = *state_;
    std::string read;
    SinkHold hold(out.sinkLock);
    out.ReadRingIntoSink([&read](std::string &text) { read = text; });
    return read;
}

std::string DebugOutput::Take()
{
    State &out = *state_;
    std::string taken;
    SinkHold hold(out.sinkLock);
    out.ReadRingIntoSink([&out, &taken](std::string &text) {
        out.textPlace += text.size();
        taken.swap(text);
    });
    return taken;
}

void DebugOutput::Clear()
{
    State &out = *state_;
    SinkHold hold(out.sinkLock);
    std::lock_guard guard(out.lock);
    out.rings.Discard(ForgetRecord);
    out.textPlace += out.text.size();
    out.text.clear();
}

DebugOutput::Reading DebugOutput::ReadAfter(uint64_t place)
{
    State &out = *state_;
    Reading reading{};
    SinkHold hold(out.sinkLock);
    out.ReadRingIntoSink([&out, &reading, place](std::string &text) {
        const uint64_t end = out.textPlace + text.size();
        const uint64_t from = std::clamp(place, out.textPlace, end);
        reading.missed = place < out.textPlace ? out.textPlace - place : 0;
        reading.text.assign(text, static_cast<size_t>(from - out.textPlace));
        reading.next = end;
    });
    return reading;
}

DebugOutput &KernelDebugOutput()
{
    static DebugOutput *output = [] {
        auto *made = new DebugOutput(std::make_unique<DebugOutput::State>(true));
        g_kernelOutput.store(made->state_.get(), std::memory_order_release);
        return made;
    }();
    return *output;
}

} // namespace ntsim::dbgprint

// DbgPrint. Most prints pass a literal whose format keeps its arguments, found in the format
// cache by its address alone, and print its argument words as they came: no list of arguments
// to make, no look at the format (the bench's "debug output of one read request"). On x86-64
// DbgPrint's entry (below) does all of such a print while the thread's ring has room: it finds
// the literal's entry, claims the ring's next record, stores the argument registers' words, the
// format and the stamp into it and publishes it, some forty instructions in all (the bench's
// "Zarn_ReadDigitalPort round trip"). Any other literal's print goes on to PrintLiteral, and
// anything else to PrintAny, the variadic function, with every register as it was. Elsewhere
// DbgPrint is PrintAny.
extern "C" {

#if defined(__x86_64__) && defined(__ELF__)
#define NTSIM_PRINT_ANY ntsim_dbgprint_PrintAny
[[gnu::visibility("hidden")]] ULONG ntsim_dbgprint_PrintAny(PCSTR Format, ...);

// Apart, with the words in registers to the end, so that the way through can jump to it.
[[gnu::noinline]] static ULONG PrintLiteralWhenFull(const ntsim::dbgprint::DebugFormat &format, uint64_t a,
                                                    uint64_t b, uint64_t c, uint64_t d, uint64_t e)
{
    return ntsim::dbgprint::KernelOutput().PrintWordsWhenFull(format, a, b, c, d, e);
}

// The entry in place of the format, and the five registers of the integer arguments after it as
// they came: a deferred format takes five at the most, so all of them came in registers,
// whatever their count and width.
[[gnu::visibility("hidden")]] ULONG ntsim_dbgprint_PrintLiteral(const ntsim::dbgprint::FormatAtAddress *entry,
                                                                uint64_t a, uint64_t b, uint64_t c, uint64_t d,
                                                                uint64_t e)
{
    // Pairs with the release that made the entry a literal's: the entry's look at it in the
    // machine's order, this in the language's and the thread checker's.
    (void)entry->deferredAt.load(std::memory_order_acquire);
    // The thread's first print, before its ring is made, takes the rarer way, which makes it (and
    // the kernel's output if need be).
    return ntsim::dbgprint::DebugOutput::State::PrintWordsTo(ntsim::dbgprint::t_kernelRing, PrintLiteralWhenFull,
                                                             *entry->format, a, b, c, d, e);
}

// The entry published the record of `ticket`, which wants the writer called, or found the writer
// asleep.
[[gnu::visibility("hidden")]] ULONG ntsim_dbgprint_CallWriter(uint64_t ticket)
{
    using Ring = ntsim::dbgprint::Ring;
    Ring &ring = *ntsim::dbgprint::t_kernelRing;
    const bool wantsReader = Ring::WantsReader({nullptr, ticket});
    return static_cast<ntsim::dbgprint::DebugOutput::State *>(ring.Owner())->CallWriter(ring, wantsReader);
}

// The entry takes only r10 and r11, which no argument uses, before it knows, and jumps on with
// the argument registers untouched: PrintAny finds the call as DbgPrint's caller made it, and
// PrintLiteral the entry in place of the format. Where it prints itself, it does what
// PrintWordsTo does, in the same order, with the words that PrinterWords lays out.
static_assert(offsetof(ntsim::dbgprint::FormatAtAddress, deferredAt) == 0);
static_assert(offsetof(ntsim::dbgprint::FormatAtAddress, format) == 16);
// The slot: the address times the constant, the top 10 bits of the product.
static_assert(ntsim::dbgprint::kFormatCacheSlots == 1024);
static_assert(ntsim::dbgprint::kMaxDeferredArguments == 5);
using ntsim::dbgprint::PrinterWords;
static_assert(offsetof(PrinterWords, head) == 0 && offsetof(PrinterWords, roomUntil) == 8 &&
              offsetof(PrinterWords, records) == 16 && offsetof(PrinterWords, droppedTotal) == 24 &&
              offsetof(PrinterWords, keepsAll) == 32 && offsetof(PrinterWords, tail) == 40 &&
              offsetof(PrinterWords, stamps) == 48 && offsetof(PrinterWords, readerAsleep) == 52);
// A record: its stamp, then the format, then the five words; 8192 of them, a quarter 2048.
static_assert(sizeof(ntsim::dbgprint::Ring::Record) == 64 && ntsim::dbgprint::Ring::kCapacity == 8192);
static_assert(offsetof(ntsim::dbgprint::Ring::Record, payload) == 8);
#if defined(__CET__)
#define NTSIM_ENTRY_MARK "endbr64"
#else
#define NTSIM_ENTRY_MARK ""
#endif
// The thread checker sees no access that the entry makes itself: there, every literal's print
// takes PrintLiteral.
#if defined(__SANITIZE_THREAD__)
#define NTSIM_ENTRY_PRINTS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NTSIM_ENTRY_PRINTS 0
#endif
#endif
#ifndef NTSIM_ENTRY_PRINTS
#define NTSIM_ENTRY_PRINTS 1
#endif
// Where the entry prints, r11 holds the printer's words, rax the ticket and then the stamp, rdi
// the record, r10 the entry and then the ticket. A full ring with nobody to wait for it drops
// the print there, on the thread's own count, while the reader has freed no record since the
// ring filled.
asm(R"(
    .text
    .globl DbgPrint
    .type DbgPrint, @function
    .p2align 4
DbgPrint:
    .cfi_startproc
    )" NTSIM_ENTRY_MARK R"(
    movabs $0x9E3779B97F4A7C15, %r11
    imul %rdi, %r11
    shr $54, %r11
    lea ntsim_dbgprint_format_cache(%rip), %r10
    mov (%r10,%r11,8), %r10
    cmp %rdi, (%r10)
    jne ntsim_dbgprint_PrintAny
)"
#if NTSIM_ENTRY_PRINTS
R"(
    mov ntsim_dbgprint_t_kernel_printer@gottpoff(%rip), %r11
    mov %fs:(%r11), %r11
    test %r11, %r11
    jz 3f
    mov (%r11), %rax
    cmp 8(%r11), %rax
    jae 4f
    mov %rax, %rdi
    and $8191, %edi
    shl $6, %rdi
    add 16(%r11), %rdi
    mov %rsi, 16(%rdi)
    mov %rdx, 24(%rdi)
    mov %rcx, 32(%rdi)
    mov %r8, 40(%rdi)
    mov %r9, 48(%rdi)
    mov 16(%r10), %rsi
    mov %rsi, 8(%rdi)
    mov %rax, %r10
    xor %eax, %eax
    cmpb $0, 48(%r11)
    jne 2f
1:
    mov %rax, (%rdi)
    lea 1(%r10), %rax
    mov %rax, (%r11)
    test $2047, %r10d
    jz 5f
    cmpl $0, 52(%r11)
    jne 5f
    xor %eax, %eax
    ret
2:
    rdtsc
    shl $32, %rdx
    or %rdx, %rax
    jmp 1b
4:
    mov 32(%r11), %rdi
    cmpb $0, (%rdi)
    jne 3f
    mov 40(%r11), %rdi
    sub (%rdi), %rax
    cmp $8191, %rax
    jbe 3f
    incq 24(%r11)
    xor %eax, %eax
    ret
5:
    mov %r10, %rdi
    jmp ntsim_dbgprint_CallWriter
3:
)"
#endif
R"(
    mov %r10, %rdi
    jmp ntsim_dbgprint_PrintLiteral
    .cfi_endproc
    .size DbgPrint, .-DbgPrint
)");
#else
#define NTSIM_PRINT_ANY DbgPrint
#endif

ULONG NTSIM_PRINT_ANY(PCSTR Format, ...)
{
    va_list args;
    va_start(args, Format);
    ULONG status = ntsim::dbgprint::KernelOutput().Print(Format, args);
    va_end(args);
    return status;
}

} // extern "C"
