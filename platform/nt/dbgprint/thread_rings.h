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
// The texts can be made in parallel: a thread whose ring is full makes the texts of its own
// records ahead of the reader (MakeAhead), each with its record's stamp, and frees the records;
// the reader makes what is left and merges the made texts by stamp. The making of a ring's
// records, by whichever thread, is guarded by the ring's own lock.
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
#include <string>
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

// The words of a ring that a print reads and writes, on the printer's line, in a layout of their
// own: DbgPrint's entry on x86-64 claims, fills and publishes a record with them alone.
struct PrinterWords {
    std::atomic<uint64_t> head{0};       // the next record's place among all the ring has held
    uint64_t roomUntil = 0;              // a claim below this needs no look at the reader's place
    void *records = nullptr;             // the first record
    std::atomic<uint64_t> droppedTotal{0}; // read by the reader
    const std::atomic<bool> *keepsAll = nullptr;
    const std::atomic<uint64_t> *tail = nullptr; // the reader's place
    std::atomic<bool> stamps{false};
    // The reader said it sleeps until a printer wakes it; the printer that sees it clears it.
    std::atomic<unsigned> readerAsleep{0};
};
static_assert(std::is_standard_layout_v<PrinterWords>);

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
        : owner_(owner), memory_(calloc(kRecords * sizeof(Record) + kLine, 1))
    {
        if (memory_ == nullptr)
            throw std::bad_alloc();
        const uintptr_t start = (reinterpret_cast<uintptr_t>(memory_.get()) + kLine - 1) & ~uintptr_t{kLine - 1};
        records_ = reinterpret_cast<Record *>(start);
        printer_.records = records_;
        printer_.roomUntil = kRecords;
        printer_.keepsAll = keepsAll;
        printer_.tail = &tail_;
    }
    ThreadRing(const ThreadRing &) = delete;
    ThreadRing &operator=(const ThreadRing &) = delete;

    // What the ring belongs to (its output), for the rarer ways of a print.
    void *Owner() const { return owner_; }

    // The printer's words, for DbgPrint's entry.
    PrinterWords &Printer() { return printer_; }

    // ---- the printing thread's side ----

    // Claims the next record, or gives false when the ring seems full or has drops to report;
    // then ClaimAfresh gives the word. The caller stamps and fills the record and publishes it.
    [[gnu::always_inline]] bool TryClaim(Claim &claim)
    {
        const uint64_t ticket = printer_.head.load(std::memory_order_relaxed);
        if (ticket >= printer_.roomUntil) [[unlikely]]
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
        printer_.roomUntil = tail_.load(std::memory_order_acquire) + kRecords;
        uint64_t ticket = printer_.head.load(std::memory_order_relaxed);
        if (printer_.droppedTotal.load(std::memory_order_relaxed) != droppedKept_) {
            if (ticket >= printer_.roomUntil)
                return false;
            Record &record = records_[ticket & kMask];
            record.stamp = Stamp();
            droppedKept_ = printer_.droppedTotal.load(std::memory_order_relaxed);
            dropped(record.payload, droppedKept_);
            printer_.head.store(++ticket, std::memory_order_release);
        }
        if (ticket >= printer_.roomUntil)
            return false;
        claim = {&records_[ticket & kMask], ticket};
        return true;
    }

    // Whether a print that found no room is to be dropped at once: the ring is still full and
    // nobody waits for every print.
    [[gnu::always_inline]] bool DropsAtOnce() const
    {
        return !printer_.keepsAll->load(std::memory_order_relaxed) &&
               printer_.head.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire) >= kRecords;
    }

    [[gnu::always_inline]] void Publish(const Claim &claim)
    {
        printer_.head.store(claim.ticket + 1, std::memory_order_release);
    }

    // Counts a record that was lost: the ring was full, or it never reached the ring. The next
    // claim takes the slower way, which reports it.
    void CountDropped()
    {
        printer_.droppedTotal.store(printer_.droppedTotal.load(std::memory_order_relaxed) + 1,
                                    std::memory_order_relaxed);
        printer_.roomUntil = printer_.head.load(std::memory_order_relaxed);
    }

    // The record's stamp, zero while this is the output's only thread.
    [[gnu::always_inline]] uint64_t Stamp() const
    {
        return printer_.stamps.load(std::memory_order_relaxed) ? PrintStamp() : 0;
    }
    // Said by the ring set when a second thread prints; never taken back.
    void StampFromNowOn() { printer_.stamps.store(true, std::memory_order_relaxed); }

    // True once in each quarter of the ring, for the writer that should wake a waiting reader.
    static bool WantsReader(const Claim &claim) { return (claim.ticket & (kRecords / 4 - 1)) == 0; }

    // The reader said it sleeps until a printer wakes it; the printer that sees it clears it.
    std::atomic<unsigned> &ReaderAsleep() { return printer_.readerAsleep; }

    // ---- the reader's side ----

    // Records published and not yet taken, and the stamp of the next of them.
    uint64_t Published() const { return printer_.head.load(std::memory_order_acquire); }
    uint64_t NextToRead() const { return nextToRead_.load(std::memory_order_relaxed); }
    Record &At(uint64_t ticket) { return records_[ticket & kMask]; }
    // Frees the records before `ticket` for the printer.
    void FreeUntil(uint64_t ticket)
    {
        nextToRead_.store(ticket, std::memory_order_relaxed);
        tail_.store(ticket, std::memory_order_release);
    }
    // Every record read, and no text made ahead waits.
    bool AllRead() const { return Published() == NextToRead() && !hasMade_.load(std::memory_order_acquire); }

    // The texts made ahead, the end of each in `text` and its record's stamp; guarded by
    // `makeLock`, as all of the reader's side is while texts are made.
    std::mutex makeLock;
    struct MadeSpan {
        uint64_t stamp;
        size_t end;
    };
    std::string madeText;
    std::vector<MadeSpan> madeSpans;
    size_t madeFirst = 0; // the first span not yet merged
    void NoteMade(bool some) { hasMade_.store(some, std::memory_order_release); }

    // Drops that no record has reported yet; they are reported from now on.
    uint64_t TakeUnreportedDrops()
    {
        const uint64_t total = printer_.droppedTotal.load(std::memory_order_relaxed);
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
        const uint64_t published = printer_.head.load(std::memory_order_relaxed);
        uint64_t ticket = NextToRead();
        for (; ticket != published; ++ticket)
            forget(records_[ticket & kMask]);
        FreeUntil(ticket);
        printer_.roomUntil = ticket + kRecords;
        droppedKept_ = droppedReported_ = printer_.droppedTotal.load(std::memory_order_relaxed);
        printer_.readerAsleep.store(0, std::memory_order_relaxed);
        madeText.clear();
        madeSpans.clear();
        madeFirst = 0;
        NoteMade(false);
    }

private:
    struct Release {
        void operator()(void *memory) const { free(memory); }
    };

    static constexpr uint64_t kMask = kRecords - 1;
    static constexpr size_t kLine = 64;

    void *owner_;
    std::unique_ptr<void, Release> memory_;
    Record *records_ = nullptr;
    // The printer's line: what it claims next, and the reader's place as it last looked.
    alignas(64) PrinterWords printer_;
    uint64_t droppedKept_ = 0; // the total that the last Dropped record gave
    // The reader's line.
    alignas(64) std::atomic<uint64_t> tail_{0};
    // Written by whoever makes the ring's texts (under makeLock), looked at by the reader to
    // know what waits.
    std::atomic<uint64_t> nextToRead_{0};
    uint64_t droppedReported_ = 0;
    std::atomic<bool> hasMade_{false};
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

    // A thread whose ring is full makes the texts of its published records ahead of the reader:
    // `make(ring, record, text)` appends a record's text (and frees what it holds). False when
    // there was nothing to make, the reader is at the ring, or `most` bytes already wait made.
    template <typename Make>
    static bool MakeAhead(Ring &ring, Make &&make, size_t most)
    {
        std::unique_lock guard(ring.makeLock, std::try_to_lock);
        if (!guard.owns_lock() || ring.madeText.size() >= most)
            return false;
        const uint64_t published = ring.Published();
        if (published == ring.NextToRead())
            return false;
        MakeInto(ring, make, published, most);
        return true;
    }

    // For the one reader alone: appends to `into` the text of each record printed before the
    // call, of every ring, in the order of their stamps (a ring's own in its order), made by
    // `make` or made ahead, and frees the records; then `drops(into, count)` for each ring's
    // drops that no text reported. Gives the count of texts.
    // `everything` takes what is published, whatever its stamp: for the last reads, which must
    // not leave a text behind on a machine whose processors' counters are not quite in step.
    template <typename Make, typename Drops>
    uint64_t TakeTexts(std::string &into, Make &&make, Drops &&drops, bool everything = false)
    {
        std::lock_guard guard(lock_);
        const uint64_t cut = everything ? UINT64_MAX : CutStamp();
        std::vector<Cursor> &cursors = cursors_;
        cursors.clear();
        for (std::unique_ptr<Ring> &ring : rings_) {
            ring->makeLock.lock(); // let go once the ring's cursor is done, or below
            Cursor cursor{ring.get(), ring->madeFirst, ring->madeFirst, ring->NextToRead(), ring->NextToRead()};
            while (cursor.spanEnd != ring->madeSpans.size() && ring->madeSpans[cursor.spanEnd].stamp < cut)
                ++cursor.spanEnd;
            // Records come after the texts made ahead of them: only once those are all taken.
            if (cursor.spanEnd == ring->madeSpans.size())
                for (const uint64_t published = ring->Published();
                     cursor.recordEnd != published && ring->At(cursor.recordEnd).stamp < cut;)
                    ++cursor.recordEnd;
            if (cursor.Done())
                ring->makeLock.unlock();
            else
                cursors.push_back(cursor);
        }
        uint64_t taken = 0;
        // Records freed as the reader goes, so that a printer waiting for room goes on soon.
        constexpr uint64_t kFreeEvery = kRecords / 8;
        while (!cursors.empty()) {
            size_t first = 0;
            for (size_t n = 1; n < cursors.size(); ++n)
                if (cursors[n].Stamp() < cursors[first].Stamp())
                    first = n;
            // The run of this ring's texts up to the next text of another ring.
            Cursor &cursor = cursors[first];
            uint64_t others = UINT64_MAX;
            for (size_t n = 0; n < cursors.size(); ++n)
                if (n != first)
                    others = std::min(others, cursors[n].Stamp());
            Ring &ring = *cursor.ring;
            if (cursor.spanNext != cursor.spanEnd) {
                const size_t from = cursor.spanNext == 0 ? 0 : ring.madeSpans[cursor.spanNext - 1].end;
                do
                    ++cursor.spanNext, ++taken;
                while (cursor.spanNext != cursor.spanEnd && ring.madeSpans[cursor.spanNext].stamp <= others);
                into.append(ring.madeText, from, ring.madeSpans[cursor.spanNext - 1].end - from);
            } else {
                do {
                    const size_t before = into.size();
                    make(ring, ring.At(cursor.recordNext), into);
                    taken += into.size() != before;
                    if ((++cursor.recordNext & (kFreeEvery - 1)) == 0)
                        ring.FreeUntil(cursor.recordNext);
                } while (cursor.recordNext != cursor.recordEnd && ring.At(cursor.recordNext).stamp <= others);
            }
            if (cursor.Done()) {
                ring.FreeUntil(cursor.recordNext);
                ring.madeFirst = cursor.spanEnd;
                ForgetMerged(ring);
                ring.makeLock.unlock();
                cursor = cursors.back();
                cursors.pop_back();
            }
        }
        for (std::unique_ptr<Ring> &ring : rings_) {
            std::lock_guard making(ring->makeLock);
            if (const uint64_t unreported = ring->TakeUnreportedDrops())
                drops(into, unreported);
        }
        return taken;
    }

    // For the one reader alone: every record and made text is forgotten, each record passed to
    // `forget` first; drops are forgotten too.
    template <typename Forget>
    void Discard(Forget &&forget)
    {
        std::lock_guard guard(lock_);
        for (std::unique_ptr<Ring> &ring : rings_) {
            std::lock_guard making(ring->makeLock);
            const uint64_t published = ring->Published();
            for (uint64_t ticket = ring->NextToRead(); ticket != published; ++ticket)
                forget(ring->At(ticket));
            ring->FreeUntil(published);
            ring->madeFirst = ring->madeSpans.size();
            ForgetMerged(*ring);
            ring->TakeUnreportedDrops();
        }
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
                ring->ReaderAsleep().store(1, std::memory_order_relaxed);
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
            ring->ReaderAsleep().store(0, std::memory_order_relaxed);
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

    // For fork: every lock of the set, held across it so that the child finds it whole.
    void LockAll()
    {
        lock_.lock();
        for (std::unique_ptr<Ring> &ring : rings_)
            ring->makeLock.lock();
    }
    void UnlockAll()
    {
        for (std::unique_ptr<Ring> &ring : rings_)
            ring->makeLock.unlock();
        lock_.unlock();
    }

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
    // What the reader takes of a ring: its texts made ahead from `spanNext` up to `spanEnd`, then
    // its records from `recordNext` up to `recordEnd`.
    struct Cursor {
        Ring *ring;
        size_t spanNext, spanEnd;
        uint64_t recordNext, recordEnd;
        bool Done() const { return spanNext == spanEnd && recordNext == recordEnd; }
        uint64_t Stamp() const
        {
            return spanNext != spanEnd ? ring->madeSpans[spanNext].stamp : ring->At(recordNext).stamp;
        }
    };

    // Makes the texts of the ring's records before `published` into its made texts, until they
    // hold `most` bytes, and frees them. The caller holds the ring's makeLock.
    template <typename Make>
    static void MakeInto(Ring &ring, Make &&make, uint64_t published, size_t most)
    {
        uint64_t ticket = ring.NextToRead();
        // Freed as the maker goes, so that a printer waiting for room goes on soon.
        constexpr uint64_t kFreeEvery = kRecords / 8;
        while (ticket != published && ring.madeText.size() < most) {
            typename Ring::Record &record = ring.At(ticket);
            const size_t before = ring.madeText.size();
            make(ring, record, ring.madeText);
            if (ring.madeText.size() != before)
                ring.madeSpans.push_back({record.stamp, ring.madeText.size()});
            if ((++ticket & (kFreeEvery - 1)) == 0)
                ring.FreeUntil(ticket);
        }
        ring.FreeUntil(ticket);
        ring.NoteMade(ring.madeFirst != ring.madeSpans.size());
    }

    // Forgets the made texts that were merged.
    static void ForgetMerged(Ring &ring)
    {
        if (ring.madeFirst == ring.madeSpans.size()) {
            ring.madeText.clear();
            ring.madeSpans.clear();
        } else if (ring.madeFirst != 0) {
            const size_t cut = ring.madeSpans[ring.madeFirst - 1].end;
            ring.madeText.erase(0, cut);
            ring.madeSpans.erase(ring.madeSpans.begin(), ring.madeSpans.begin() + static_cast<long>(ring.madeFirst));
            for (typename Ring::MadeSpan &span : ring.madeSpans)
                span.end -= cut;
        }
        ring.madeFirst = 0;
        ring.NoteMade(!ring.madeSpans.empty());
    }

    void *owner_;
    const std::atomic<bool> *keepsAll_;
    std::mutex lock_;
    std::vector<std::unique_ptr<Ring>> rings_;
    std::atomic<unsigned> asleep_{0};
    uint64_t adopted_ = 0; // rings handed to threads, ever
    std::vector<Cursor> cursors_; // the reader's, kept for its room
};

} // namespace ntsim::dbgprint
