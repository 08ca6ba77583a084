// A ring of fixed-size records for many writers and one reader: a writer claims the next record
// and fills it, without a lock; the reader takes the records in the order they were claimed.
// When the reader falls behind and the ring is full, a claim fails; the writer may count its
// record as dropped, and the count goes with the next record that is kept, so the reader can
// say where records were lost.
//
// The records live in zeroed memory from calloc, so that a ring takes no page before it is
// used: `Payload` must be a trivial type, and a record's sequence word is reached through
// std::atomic_ref. Each record starts a cache line of its own when it is 64 bytes, so that a
// print writes one line.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include <ntsim/thread_shard.h>

namespace ntsim::dbgprint {

template <typename Payload, size_t kRecords>
class PrintRing {
    static_assert(std::is_trivial_v<Payload>);
    static_assert(kRecords >= 4 && (kRecords & (kRecords - 1)) == 0, "a power of two");

public:
    struct Record {
        // The ticket of the record's lap with its place in the ring masked off (a multiple of
        // kRecords): free for that lap; plus one: filled in that lap. Zero is free for the first
        // lap, so that zeroed memory is an empty ring.
        uint64_t sequence;
        uint64_t droppedBefore; // records dropped since the one kept before this one; zero when free
        Payload payload;
    };

    // A record claimed, the place it was claimed at among all claims, and what the claim found
    // to do besides (Noted): drops to report with the record, a reader asleep to wake.
    struct Claim {
        Record *record;
        uint64_t ticket;
        unsigned flags;
    };

    static constexpr size_t kCapacity = kRecords;

    PrintRing() : memory_(calloc(kRecords * sizeof(Record) + kLine, 1))
    {
        if (memory_ == nullptr)
            throw std::bad_alloc();
        const uintptr_t start = (reinterpret_cast<uintptr_t>(memory_.get()) + kLine - 1) & ~uintptr_t{kLine - 1};
        records_ = reinterpret_cast<Record *>(start);
    }
    // Over records of static storage (zeroed, aligned to a line), so that a ring of the process
    // can be made before any code runs and reached without a pointer.
    using Records = Record[kRecords];
    constexpr explicit PrintRing(Records &records) : records_(records) {}
    PrintRing(const PrintRing &) = delete;
    PrintRing &operator=(const PrintRing &) = delete;

    // Claims the next record, or gives false when the ring is full. The caller fills the
    // record's payload and then hands it over with Publish.
    //
    // The claim and the look at the flags after it are sequentially consistent, as SleepIfAllRead
    // is: a reader that says it sleeps and then finds all read, and a writer that claims and then
    // looks whether the reader sleeps, cannot both miss the other. On x86-64 that order costs
    // nothing over acq_rel: a locked read-modify-write is a full fence either way, and a load
    // a plain load.
    bool TryClaim(Claim &claim)
    {
        uint64_t ticket = nextToClaim_.load(std::memory_order_relaxed);
        Record *record;
        for (;;) {
            record = &records_[ticket & kMask];
            const uint64_t sequence = Sequence(*record).load(std::memory_order_acquire);
            if (sequence == Free(ticket)) {
                // A failed exchange gives the ticket claimed since, to try at once.
                if (nextToClaim_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_seq_cst,
                                                       std::memory_order_relaxed))
                    break;
            } else if (sequence < Free(ticket)) {
                return false; // the reader has not yet freed this record from the lap before
            } else {
                ticket = nextToClaim_.load(std::memory_order_relaxed);
            }
        }
        claim = {record, ticket, flags_.load()};
        return true;
    }

    static bool Noted(const Claim &claim) { return claim.flags != 0; }
    // The reader said it sleeps until a writer wakes it (WakeReader): the claimer is to, once it
    // has published.
    static bool ReaderAsleep(const Claim &claim) { return (claim.flags & kReaderAsleepFlag) != 0; }

    void Publish(const Claim &claim)
    {
        if (claim.flags & kDroppedFlag) [[unlikely]]
            claim.record->droppedBefore = TakeDropped();
        Sequence(*claim.record).store(Free(claim.ticket) + 1, std::memory_order_release);
    }

    // Counts a record that was lost: the ring was full, or it never reached the ring.
    // Threads that find the ring full at once (nobody reads) each count on a line of their own.
    void CountDropped()
    {
        dropped_[ThreadShard(kDropShards)].count.fetch_add(1);
        if (!(flags_.load() & kDroppedFlag))
            flags_.fetch_or(kDroppedFlag);
    }

    // True once in each quarter of the ring, for the writer that should wake a waiting reader.
    static bool WantsReader(const Claim &claim) { return (claim.ticket & (kRecords / 4 - 1)) == 0; }

    // For the one reader alone: passes each published record, in order, to `take`, and frees
    // it for the next lap. Stops at the first record still being filled, or after `most`
    // records: a ring's worth by default, all that was published before the call, so that a
    // reader racing writers that never stop still comes back.
    template <typename Take>
    void TakeRecords(Take &&take, size_t most = kRecords)
    {
        for (; most != 0; --most) {
            Record &record = records_[nextToRead_ & kMask];
            if (Sequence(record).load(std::memory_order_acquire) != Free(nextToRead_) + 1)
                break;
            take(record);
            record.droppedBefore = 0;
            Sequence(record).store(Free(nextToRead_) + kRecords, std::memory_order_release);
            ++nextToRead_;
        }
        read_.store(nextToRead_);
    }

    // For the one reader alone, when the process ends and nothing will be read after: passes each
    // record published after the first one still being filled (a print interrupted, by the very
    // signal that ends the process perhaps), in order, each once however often it is asked, and
    // frees none.
    template <typename Look>
    void PeekPastUnfinished(Look &&look)
    {
        const uint64_t claimed = nextToClaim_.load(std::memory_order_acquire);
        for (uint64_t ticket = std::max(nextToRead_, peekedTo_); ticket < claimed; ++ticket) {
            Record &record = records_[ticket & kMask];
            if (Sequence(record).load(std::memory_order_acquire) == Free(ticket) + 1)
                look(static_cast<const Record &>(record));
        }
        peekedTo_ = std::max(peekedTo_, claimed);
    }

    // About how many records wait for the reader; for the reader alone.
    size_t Waiting() const
    {
        return static_cast<size_t>(
            std::min<uint64_t>(nextToClaim_.load(std::memory_order_relaxed) - nextToRead_, kRecords));
    }

    // Whether every record claimed so far has been read, for anyone to ask.
    bool AllRead() const { return nextToClaim_.load() == read_.load(); }

    // For a reader that would sleep until a writer wakes it: says so, then gives whether all
    // claimed so far was read. When it was not, the reader stays awake (it says so with
    // WakeReader); when it was, the next claim sees the reader asleep (ReaderAsleep).
    bool SleepIfAllRead()
    {
        flags_.fetch_or(kReaderAsleepFlag);
        return AllRead();
    }

    // Whether the reader still slept: it is awake now, and the caller that found it asleep is the
    // one to wake it.
    bool WakeReader() { return (flags_.fetch_and(~kReaderAsleepFlag) & kReaderAsleepFlag) != 0; }
    bool ReaderAsleep() const { return (flags_.load() & kReaderAsleepFlag) != 0; }

    // Records dropped that no kept record has reported yet; the count starts again from zero.
    // A count made after the flag was cleared sets it again, so that none is left unreported.
    uint64_t TakeDropped()
    {
        flags_.fetch_and(~kDroppedFlag);
        uint64_t dropped = 0;
        for (DropCount &shard : dropped_)
            dropped += shard.count.exchange(0);
        return dropped;
    }

    // In a child made by fork, where only the forking thread lives on: every record claimed
    // before the fork, filled or still being filled by a thread the child does not have, is
    // passed to `forget` if filled and freed unread; the ring is empty and whole again.
    template <typename Forget>
    void DiscardAfterFork(Forget &&forget)
    {
        const uint64_t claimed = nextToClaim_.load(std::memory_order_relaxed);
        for (; nextToRead_ != claimed; ++nextToRead_) {
            Record &record = records_[nextToRead_ & kMask];
            if (Sequence(record).load(std::memory_order_relaxed) == Free(nextToRead_) + 1)
                forget(record);
            record.droppedBefore = 0;
            Sequence(record).store(Free(nextToRead_) + kRecords, std::memory_order_relaxed);
        }
        for (DropCount &shard : dropped_)
            shard.count.store(0, std::memory_order_relaxed);
        flags_.store(0, std::memory_order_relaxed); // the child's reader starts awake
        read_.store(nextToRead_, std::memory_order_relaxed);
    }

private:
    struct Release {
        void operator()(void *memory) const { free(memory); }
    };

    static constexpr uint64_t kMask = kRecords - 1;
    static constexpr size_t kLine = 64;

    // The sequence at which a ticket's record is free for it.
    static uint64_t Free(uint64_t ticket) { return ticket & ~kMask; }

    static std::atomic_ref<uint64_t> Sequence(Record &record) { return std::atomic_ref<uint64_t>(record.sequence); }

    static constexpr unsigned kDropShards = 16;
    struct alignas(64) DropCount {
        std::atomic<uint64_t> count{0};
    };

    std::unique_ptr<void, Release> memory_;
    Record *records_ = nullptr;
    alignas(64) std::atomic<uint64_t> nextToClaim_{0};
    // What a claimer looks at after its claim, in one word: drops not yet reported, a reader asleep.
    static constexpr unsigned kDroppedFlag = 1;
    static constexpr unsigned kReaderAsleepFlag = 2;
    alignas(64) std::atomic<unsigned> flags_{0};
    DropCount dropped_[kDropShards];
    alignas(64) uint64_t nextToRead_ = 0;
    uint64_t peekedTo_ = 0; // the reader's, at the end
    std::atomic<uint64_t> read_{0}; // nextToRead_, for those who are not the reader
};

} // namespace ntsim::dbgprint
