// A ring of fixed-size records for many writers and one reader: a writer claims the next record
// and fills it, without a lock; the reader takes the records in the order they were claimed.
// When the reader falls behind and the ring is full, a claim fails; the writer may count its
// record as dropped, and the count goes with the next record that is kept, so the reader can
// say where records were lost.
//
// The records live in zeroed memory from calloc, so that a ring takes no page before it is
// used: `Payload` must be a trivial type, and a record's sequence word is reached through
// std::atomic_ref.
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
        // Even: free for the lap of that number over two; odd: filled in that lap. Zero is
        // free for the first lap, so that zeroed memory is an empty ring.
        uint64_t sequence;
        uint64_t droppedBefore; // records dropped since the one kept before this one
        Payload payload;
    };

    static constexpr size_t kCapacity = kRecords;

    PrintRing() : records_(static_cast<Record *>(calloc(kRecords, sizeof(Record))))
    {
        if (records_ == nullptr)
            throw std::bad_alloc();
    }
    PrintRing(const PrintRing &) = delete;
    PrintRing &operator=(const PrintRing &) = delete;

    // Claims the next record, or gives null when the ring is full. The caller fills the
    // record's payload and then hands it over with Publish.
    Record *Claim()
    {
        uint64_t ticket = nextToClaim_.load(std::memory_order_relaxed);
        for (;;) {
            const uint64_t sequence = Sequence(records_[ticket & kMask]).load(std::memory_order_acquire);
            const uint64_t free = 2 * Lap(ticket);
            if (sequence == free) {
                if (nextToClaim_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_seq_cst,
                                                       std::memory_order_relaxed))
                    break;
            } else if (sequence < free) {
                return nullptr; // the reader has not yet freed this record from the lap before
            } else {
                ticket = nextToClaim_.load(std::memory_order_relaxed);
            }
        }
        Record &record = records_[ticket & kMask];
        record.droppedBefore = anyDropped_.load() ? TakeDropped() : 0;
        return &record;
    }

    static void Publish(Record *record) { Advance(*record); }

    // Counts a record that was lost: the ring was full, or it never reached the ring.
    // Threads that find the ring full at once (nobody reads) each count on a line of their own.
    void CountDropped()
    {
        dropped_[ThreadShard(kDropShards)].count.fetch_add(1);
        if (!anyDropped_.load())
            anyDropped_.store(true);
    }

    // True once in each quarter of the ring, for the writer that should wake a waiting reader.
    bool WantsReader(const Record *record) const
    {
        return ((record - records_.get()) & (kRecords / 4 - 1)) == 0;
    }

    // For the one reader alone: passes each published record, in order, to `take`, and frees
    // it for the next lap. Stops at the first record still being filled, or after `most`
    // records: a ring's worth by default, all that was published before the call, so that a
    // reader racing writers that never stop still comes back.
    template <typename Take>
    void TakeRecords(Take &&take, size_t most = kRecords)
    {
        for (; most != 0; --most) {
            Record &record = records_[nextToRead_ & kMask];
            if (Sequence(record).load(std::memory_order_acquire) != 2 * Lap(nextToRead_) + 1)
                break;
            take(record);
            ++nextToRead_;
            Advance(record);
        }
        read_.store(nextToRead_);
    }

    // About how many records wait for the reader; for the reader alone.
    size_t Waiting() const
    {
        return static_cast<size_t>(
            std::min<uint64_t>(nextToClaim_.load(std::memory_order_relaxed) - nextToRead_, kRecords));
    }

    // Whether every record claimed so far has been read, for anyone to ask. Sequentially
    // consistent, as the claims are: one who says it sleeps and then finds all read is seen by
    // the next claimer.
    bool AllRead() const { return nextToClaim_.load() == read_.load(); }

    // Records dropped that no kept record has reported yet; the count starts again from zero.
    // A count made after the flag was cleared sets it again, so that none is left unreported.
    uint64_t TakeDropped()
    {
        anyDropped_.store(false);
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
            const uint64_t free = 2 * Lap(nextToRead_);
            if (Sequence(record).load(std::memory_order_relaxed) == free + 1)
                forget(record);
            Sequence(record).store(free + 2, std::memory_order_relaxed);
        }
        for (DropCount &shard : dropped_)
            shard.count.store(0, std::memory_order_relaxed);
        anyDropped_.store(false, std::memory_order_relaxed);
        read_.store(nextToRead_, std::memory_order_relaxed);
    }

private:
    struct Free {
        void operator()(Record *records) const { free(records); }
    };

    static constexpr uint64_t kMask = kRecords - 1;

    static uint64_t Lap(uint64_t ticket) { return ticket / kRecords; }

    static std::atomic_ref<uint64_t> Sequence(Record &record) { return std::atomic_ref<uint64_t>(record.sequence); }

    // Only the record's holder (its claimer, then the reader) writes its sequence.
    static void Advance(Record &record)
    {
        std::atomic_ref<uint64_t> sequence = Sequence(record);
        sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    static constexpr unsigned kDropShards = 16;
    struct alignas(64) DropCount {
        std::atomic<uint64_t> count{0};
    };

    std::unique_ptr<Record[], Free> records_;
    alignas(64) std::atomic<uint64_t> nextToClaim_{0};
    alignas(64) std::atomic<bool> anyDropped_{false};
    DropCount dropped_[kDropShards];
    alignas(64) uint64_t nextToRead_ = 0;
    std::atomic<uint64_t> read_{0}; // nextToRead_, for those who are not the reader
};

} // namespace ntsim::dbgprint
