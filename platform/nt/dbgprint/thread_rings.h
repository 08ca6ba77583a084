// The rings of one output, one for each thread that prints: a thread claims the next record of
// its own ring and publishes it with one store, without a lock or a word that another printer
// writes; the one reader takes the records of all rings merged in the order of their stamps,
// which a thread takes from the processor's time-stamp counter as it prints. A thread's records
// come out in the order it printed them, and a record printed after another thread's (after the
// two threads met, through a lock or a wait) after that one.
//
// The counter costs some nanoseconds to read, so the output's first thread stamps nothing (its
// stamps are zero) until a second thread prints: all that it printed before comes first, as it
// did, and from then on every thread stamps.
//
// When a thread's ring is full, a claim fails; the thread may count its record as dropped. The
// count goes with the thread's next record (a record of its own, `Dropped`), or with the end of
// the reader's next take, so that the reader can say where records were lost.
//
// A ring lives in zeroed memory from calloc, so that it takes no page before it is used:
// `Payload` must be a trivial type. A record is one cache line when it is 64 bytes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <ctime>
#endif

namespace ntsim::dbgprint {

// The time stamp of a print: the processor's counter, which this platform keeps in step across
// processors; elsewhere the monotonic clock.
inline uint64_t PrintStamp()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
#endif
}

// The reader's cut: a stamp read after everything before it in the reader's thread. A record
// stamped before the cut was printed before the read began, and so was every record printed
// before that one in any thread; records stamped after it wait for the next read, so that a
// read never has a text without those that came before it.
inline uint64_t CutStamp()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_lfence();
    const uint64_t stamp = __rdtsc();
    _mm_lfence();
    return stamp;
#else
    return PrintStamp();
#endif
}

template <typename Payload, size_t kRecords>
class ThreadRing {
    static_assert(std::is_trivial_v<Payload>);
    static_assert(kRecords >= 4 && (kRecords & (kRecords - 1)) == 0, "a power of two");

public:
    struct Record {
        uint64_t stamp;
        Payload payload;
    };

    struct Claim {
        Record *record;
        uint64_t ticket; // the record's place among all the ring has held
    };

    static constexpr size_t kCapacity = kRecords;

    // `keepsAll` says whether a print waits for room when the ring is full, rather than drop.
    ThreadRing(void *owner, const std::atomic<bool> *keepsAll)
        : owner_(owner), keepsAll_(keepsAll), memory_(calloc(kRecords * sizeof(Record) + kLine, 1))
    {
        if (memory_ == nullptr)
            throw std::bad_alloc();
        const uintptr_t start = (reinterpret_cast<uintptr_t>(memory_.get()) + kLine - 1) & ~uintptr_t{kLine - 1};
        records_ = reinterpret_cast<Record *>(start);
    }
    ThreadRing(const ThreadRing &) = delete;
    ThreadRing &operator=(const ThreadRing &) = delete;

    // What the ring belongs to (its output), for the rarer ways of a print.
    void *Owner() const { return owner_; }

    // ---- the printing thread's side ----

    // Claims the next record, or gives false when the ring seems full or has drops to report;
    // then ClaimAfresh gives the word. The caller stamps and fills the record and publishes it.
    [[gnu::always_inline]] bool TryClaim(Claim &claim)
    {
        const uint64_t ticket = head_.load(std::memory_order_relaxed);
        if (ticket - roomFrom_ >= kRecords) [[unlikely]]
            return false;
        claim = {&records_[ticket & kMask], ticket};
        return true;
    }

    // The claim's slower way: looks again at what the reader freed and, when there is room,
    // first puts the count of records dropped since the last one kept, as a record that
    // `dropped` fills. False when the ring is full.
    template <typename FillDropped>
    bool ClaimAfresh(Claim &claim, FillDropped &&dropped)
    {
        roomFrom_ = tail_.load(std::memory_order_acquire);
        uint64_t ticket = head_.load(std::memory_order_relaxed);
        if (droppedTotal_.load(std::memory_order_relaxed) != droppedKept_) {
            if (ticket - roomFrom_ >= kRecords)
                return false;
            Record &record = records_[ticket & kMask];
            record.stamp = Stamp();
            droppedKept_ = droppedTotal_.load(std::memory_order_relaxed);
            dropped(record.payload, droppedKept_);
            head_.store(++ticket, std::memory_order_release);
        }
        if (ticket - roomFrom_ >= kRecords)
            return false;
        claim = {&records_[ticket & kMask], ticket};
        return true;
    }

    // Whether a print that found no room is to be dropped at once: the ring is still full and
    // nobody waits for every print.
    [[gnu::always_inline]] bool DropsAtOnce() const
    {
        return !keepsAll_->load(std::memory_order_relaxed) &&
               head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire) >= kRecords;
    }

    [[gnu::always_inline]] void Publish(const Claim &claim) { head_.store(claim.ticket + 1, std::memory_order_release); }

    // Counts a record that was lost: the ring was full, or it never reached the ring. The next
    // claim takes the slower way, which reports it.
    void CountDropped()
    {
        droppedTotal_.store(droppedTotal_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        roomFrom_ = head_.load(std::memory_order_relaxed) - kRecords;
    }

    // The record's stamp, zero while this is the output's only thread.
    [[gnu::always_inline]] uint64_t Stamp() const
    {
        return stamps_.load(std::memory_order_relaxed) ? PrintStamp() : 0;
    }
    // Said by the ring set when a second thread prints; never taken back.
    void StampFromNowOn() { stamps_.store(true, std::memory_order_relaxed); }

    // True once in each quarter of the ring, for the writer that should wake a waiting reader.
    static bool WantsReader(const Claim &claim) { return (claim.ticket & (kRecords / 4 - 1)) == 0; }

    // The reader said it sleeps until a printer wakes it; the printer that sees it clears it.
    std::atomic<unsigned> readerAsleep{0};

    // ---- the reader's side ----

    // Records published and not yet taken, and the stamp of the next of them.
    uint64_t Published() const { return head_.load(std::memory_order_acquire); }
    uint64_t NextToRead() const { return nextToRead_; }
    Record &At(uint64_t ticket) { return records_[ticket & kMask]; }
    // Frees the records before `ticket` for the printer.
    void FreeUntil(uint64_t ticket)
    {
        nextToRead_ = ticket;
        tail_.store(ticket, std::memory_order_release);
    }
    bool AllRead() const { return Published() == nextToRead_; }

    // Drops that no record has reported yet; they are reported from now on.
    uint64_t TakeUnreportedDrops()
    {
        const uint64_t total = droppedTotal_.load(std::memory_order_relaxed);
        const uint64_t unreported = total - droppedReported_;
        droppedReported_ = total;
        return unreported;
    }
    // A Dropped record's count, the total at its making: what of it was not yet reported.
    uint64_t ReportDropped(uint64_t totalAtRecord)
    {
        if (totalAtRecord <= droppedReported_)
            return 0;
        const uint64_t unreported = totalAtRecord - droppedReported_;
        droppedReported_ = totalAtRecord;
        return unreported;
    }

    // The thread that printed into it has ended: once read, the ring may go.
    std::atomic<bool> orphaned{false};

    // In a child made by fork: every record published before the fork is passed to `forget`
    // and freed unread; its drops are forgotten.
    template <typename Forget>
    void DiscardAfterFork(Forget &&forget)
    {
        const uint64_t published = head_.load(std::memory_order_relaxed);
        for (; nextToRead_ != published; ++nextToRead_)
            forget(records_[nextToRead_ & kMask]);
        tail_.store(nextToRead_, std::memory_order_relaxed);
        roomFrom_ = nextToRead_;
        droppedKept_ = droppedReported_ = droppedTotal_.load(std::memory_order_relaxed);
        readerAsleep.store(0, std::memory_order_relaxed);
    }

private:
    struct Release {
        void operator()(void *memory) const { free(memory); }
    };

    static constexpr uint64_t kMask = kRecords - 1;
    static constexpr size_t kLine = 64;

    void *owner_;
    const std::atomic<bool> *keepsAll_;
    std::unique_ptr<void, Release> memory_;
    Record *records_ = nullptr;
    // The printer's line: what it claims next, and the reader's place as it last looked.
    alignas(64) std::atomic<uint64_t> head_{0};
    uint64_t roomFrom_ = 0;
    std::atomic<uint64_t> droppedTotal_{0}; // the printer's, read by the reader
    uint64_t droppedKept_ = 0;              // the total that the last Dropped record gave
    std::atomic<bool> stamps_{false};
    // The reader's line.
    alignas(64) std::atomic<uint64_t> tail_{0};
    uint64_t nextToRead_ = 0;
    uint64_t droppedReported_ = 0;
};

// The rings of one output and their one reader, who takes them merged by stamp.
template <typename Payload, size_t kRecords>
class RingSet {
public:
    using Ring = ThreadRing<Payload, kRecords>;
    using Record = typename Ring::Record;

    RingSet(void *owner, const std::atomic<bool> *keepsAll) : owner_(owner), keepsAll_(keepsAll) {}
    RingSet(const RingSet &) = delete;
    RingSet &operator=(const RingSet &) = delete;

    // A ring for a thread that starts to print: one that an ended thread left, read, or a new one.
    Ring &Adopt()
    {
        std::lock_guard guard(lock_);
        Ring *adopted = nullptr;
        for (std::unique_ptr<Ring> &ring : rings_)
            if (ring->orphaned.load() && ring->AllRead()) {
                ring->orphaned.store(false);
                adopted = ring.get();
                break;
            }
        if (adopted == nullptr) {
            rings_.push_back(std::make_unique<Ring>(owner_, keepsAll_));
            adopted = rings_.back().get();
        }
        if (++adopted_ >= 2)
            for (std::unique_ptr<Ring> &ring : rings_)
                ring->StampFromNowOn();
        return *adopted;
    }

    // For the one reader alone: passes each record printed before the call, of every ring, to
    // `take` in the order of their stamps (a ring's own in its order), and frees them; then
    // `drops(count)` for each ring's drops that no record reported. Gives the count taken.
    // `everything` takes what is published, whatever its stamp: for the last reads, which must
    // not leave a text behind on a machine whose processors' counters are not quite in step.
    template <typename Take, typename Drops>
    uint64_t TakeRecords(Take &&take, Drops &&drops, bool everything = false)
    {
        std::lock_guard guard(lock_);
        const uint64_t cut = everything ? UINT64_MAX : CutStamp();
        std::vector<Cursor> &cursors = cursors_;
        cursors.clear();
        for (std::unique_ptr<Ring> &ring : rings_) {
            const uint64_t published = ring->Published();
            uint64_t end = ring->NextToRead();
            while (end != published && ring->At(end).stamp < cut)
                ++end;
            if (end != ring->NextToRead())
                cursors.push_back({ring.get(), ring->NextToRead(), end});
        }
        uint64_t taken = 0;
        // Freed as the reader goes, so that a printer waiting for room goes on soon.
        constexpr uint64_t kFreeEvery = kRecords / 8;
        while (!cursors.empty()) {
            size_t first = 0;
            for (size_t n = 1; n < cursors.size(); ++n)
                if (cursors[n].ring->At(cursors[n].next).stamp < cursors[first].ring->At(cursors[first].next).stamp)
                    first = n;
            Cursor &cursor = cursors[first];
            take(*cursor.ring, cursor.ring->At(cursor.next));
            ++taken;
            if ((++cursor.next & (kFreeEvery - 1)) == 0 || cursor.next == cursor.end)
                cursor.ring->FreeUntil(cursor.next);
            if (cursor.next == cursor.end) {
                cursor = cursors.back();
                cursors.pop_back();
            }
        }
        for (std::unique_ptr<Ring> &ring : rings_)
            if (const uint64_t unreported = ring->TakeUnreportedDrops())
                drops(unreported);
        return taken;
    }

    // About how many records wait for the reader.
    size_t Waiting()
    {
        std::lock_guard guard(lock_);
        size_t waiting = 0;
        for (std::unique_ptr<Ring> &ring : rings_)
            waiting += static_cast<size_t>(ring->Published() - ring->NextToRead());
        return waiting;
    }

    bool AllRead()
    {
        std::lock_guard guard(lock_);
        for (std::unique_ptr<Ring> &ring : rings_)
            if (!ring->AllRead())
                return false;
        return true;
    }

    // For a reader that would sleep until a printer wakes it: says so in every ring, then gives
    // whether all was read. A printer that published at that moment may miss it; the reader's
    // sleep has a time limit for that.
    bool SleepIfAllRead()
    {
        asleep_.store(1);
        {
            std::lock_guard guard(lock_);
            for (std::unique_ptr<Ring> &ring : rings_)
                ring->readerAsleep.store(1, std::memory_order_relaxed);
        }
        asleep_.fetch_or(1); // a locked instruction: the flags are out before the look below
        return AllRead();
    }

    // Whether the reader still slept: it is awake now, and the caller that found it asleep is the
    // one to wake it.
    bool WakeReader()
    {
        if (asleep_.exchange(0) == 0)
            return false;
        std::lock_guard guard(lock_);
        for (std::unique_ptr<Ring> &ring : rings_)
            ring->readerAsleep.store(0, std::memory_order_relaxed);
        return true;
    }

    // Each ring, for the reader alone (forks, clears).
    template <typename Each>
    void ForEachRing(Each &&each)
    {
        std::lock_guard guard(lock_);
        for (std::unique_ptr<Ring> &ring : rings_)
            each(*ring);
    }

    // The rings' lock, for fork: held across it so that the child finds the list whole.
    std::mutex &Lock() { return lock_; }

    // The rings whose threads have ended and that have been read go; for the reader alone,
    // at a moment when no claim can be under way in them (their threads are gone).
    void ReleaseOrphans(size_t keep)
    {
        std::lock_guard guard(lock_);
        size_t kept = 0;
        std::erase_if(rings_, [&kept, keep](const std::unique_ptr<Ring> &ring) {
            if (!ring->orphaned.load() || !ring->AllRead())
                return false;
            return ++kept > keep;
        });
    }

private:
    struct Cursor {
        Ring *ring;
        uint64_t next, end;
    };

    void *owner_;
    const std::atomic<bool> *keepsAll_;
    std::mutex lock_;
    std::vector<std::unique_ptr<Ring>> rings_;
    std::atomic<unsigned> asleep_{0};
    uint64_t adopted_ = 0; // rings handed to threads, ever
    std::vector<Cursor> cursors_; // the reader's, kept for its room
};

} // namespace ntsim::dbgprint
