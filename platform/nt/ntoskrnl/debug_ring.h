// The ring that prints go into: a print claims the next record and fills it, without a lock and
// without formatting; the one reader takes the records in the order they were claimed. When the
// reader falls behind and the ring is full, a print is dropped and counted, and the count goes
// with the next record that is kept, so the reader can say where texts were lost.
#pragma once

#include "debug_format.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ntsim::kernel::detail {

struct DebugRecord {
    // Even: free for the lap of that number over two; odd: filled in that lap. Zero is free for
    // the first lap, so that a ring of zeroed memory is empty and takes no page until used.
    std::atomic<uint64_t> sequence{0};
    // The format and its arguments; null when the text was made at once, and then arguments[0]
    // holds its bytes (allocated with malloc, the reader's to free) and arguments[1] their count.
    const DebugFormat *format = nullptr;
    uint64_t droppedBefore = 0; // prints dropped since the record kept before this one
    uint64_t arguments[kMaxDeferredArguments] = {};
};
static_assert(sizeof(DebugRecord) == 64);

class DebugRing {
public:
    static constexpr size_t kRecords = size_t{1} << 15;

    // Claims the next record, or gives null and counts the print as dropped when the ring is
    // full. The caller fills the record and then hands it over with Publish.
    DebugRecord *Claim()
    {
        uint64_t ticket = nextToClaim_.load(std::memory_order_relaxed);
        for (;;) {
            const uint64_t sequence = records_[ticket & kMask].sequence.load(std::memory_order_acquire);
            const uint64_t free = 2 * Lap(ticket);
            if (sequence == free) {
                if (nextToClaim_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed))
                    break;
            } else if (sequence < free) {
                // The reader has not yet freed this record from the lap before.
                CountDropped();
                return nullptr;
            } else {
                ticket = nextToClaim_.load(std::memory_order_relaxed);
            }
        }
        DebugRecord &record = records_[ticket & kMask];
        record.droppedBefore = 0;
        if (dropped_.load(std::memory_order_relaxed) != 0)
            record.droppedBefore = dropped_.exchange(0, std::memory_order_relaxed);
        return &record;
    }

    static void Publish(DebugRecord *record) { Advance(*record); }

    // Counts a print that was lost before it reached the ring.
    void CountDropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }

    // True once in each quarter of the ring, for the print that should wake a waiting reader.
    bool WantsReader(const DebugRecord *record) const
    {
        return ((record - records_) & (kRecords / 4 - 1)) == 0;
    }

    // For the one reader alone (callers hold the reader's lock): passes each published record,
    // in order, to `take`, and frees it for the next lap. Stops at the first record still
    // being filled.
    template <typename Take>
    void TakeRecords(Take &&take)
    {
        for (;;) {
            DebugRecord &record = records_[nextToRead_ & kMask];
            if (record.sequence.load(std::memory_order_acquire) != 2 * Lap(nextToRead_) + 1)
                return;
            take(record);
            ++nextToRead_;
            Advance(record);
        }
    }

    // About how many records wait for the reader.
    size_t Waiting() const
    {
        return static_cast<size_t>(std::min<uint64_t>(nextToClaim_.load(std::memory_order_relaxed) - nextToRead_, kRecords));
    }

    // Prints dropped that no kept record has reported yet; the count starts again from zero.
    uint64_t TakeDropped() { return dropped_.exchange(0, std::memory_order_relaxed); }

private:
    static constexpr uint64_t kMask = kRecords - 1;

    static uint64_t Lap(uint64_t ticket) { return ticket / kRecords; }

    // Only the record's holder (its claimer, then the reader) writes its sequence.
    static void Advance(DebugRecord &record)
    {
        record.sequence.store(record.sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    DebugRecord records_[kRecords];
    alignas(64) std::atomic<uint64_t> nextToClaim_{0};
    alignas(64) std::atomic<uint64_t> dropped_{0};
    alignas(64) uint64_t nextToRead_ = 0;
};

} // namespace ntsim::kernel::detail
