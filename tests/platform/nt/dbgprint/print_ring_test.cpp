// The print ring on its own, small enough to fill: records come out in the order claimed, lap
// after lap; a full ring refuses a claim, and what was dropped is reported with the next record
// kept; the reader never passes a record still being filled.
#include <dbgprint/print_ring.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Value {
    uint64_t value;
};

using SmallRing = ntsim::dbgprint::PrintRing<Value, 8>;

bool Put(SmallRing &ring, uint64_t value)
{
    SmallRing::Claim claim;
    if (!ring.TryClaim(claim))
        return false;
    claim.record->payload.value = value;
    ring.Publish(claim);
    return true;
}

struct Taken {
    uint64_t value;
    uint64_t droppedBefore;
    bool operator==(const Taken &) const = default;
};

std::vector<Taken> TakeAll(SmallRing &ring, size_t most = SmallRing::kCapacity)
{
    std::vector<Taken> taken;
    ring.TakeRecords([&](SmallRing::Record &record) { taken.push_back({record.payload.value, record.droppedBefore}); },
                     most);
    return taken;
}

TEST(PrintRing, RecordsComeOutInTheOrderClaimedLapAfterLap)
{
    SmallRing ring;
    EXPECT_TRUE(TakeAll(ring).empty());
    uint64_t next = 0;
    for (int lap = 0; lap < 5; ++lap) {
        // Fill it past its end, more each lap, so that reads start at every place of the ring.
        std::vector<Taken> expected;
        for (int record = 0; record < 3 + lap; ++record) {
            ASSERT_TRUE(Put(ring, next));
            expected.push_back({next++, 0});
        }
        EXPECT_EQ(ring.Waiting(), expected.size());
        // A reader may take them a few at a time.
        std::vector<Taken> taken = TakeAll(ring, 2);
        for (std::vector<Taken> more; !(more = TakeAll(ring, 2)).empty();)
            taken.insert(taken.end(), more.begin(), more.end());
        EXPECT_EQ(taken, expected) << "lap " << lap;
        EXPECT_EQ(ring.Waiting(), 0u);
    }
}

TEST(PrintRing, AFullRingRefusesAndTheDroppedAreReportedWithTheNextKept)
{
    SmallRing ring;
    for (uint64_t value = 0; value < SmallRing::kCapacity; ++value)
        ASSERT_TRUE(Put(ring, value));
    EXPECT_FALSE(Put(ring, 100));
    ring.CountDropped();
    ring.CountDropped();

    std::vector<Taken> taken = TakeAll(ring);
    ASSERT_EQ(taken.size(), SmallRing::kCapacity);
    ASSERT_TRUE(Put(ring, 101));
    ASSERT_TRUE(Put(ring, 102));
    EXPECT_EQ(TakeAll(ring), (std::vector<Taken>{{101, 2}, {102, 0}}));

    // A drop that no record follows is the reader's to take, once.
    ring.CountDropped();
    EXPECT_EQ(ring.TakeDropped(), 1u);
    EXPECT_EQ(ring.TakeDropped(), 0u);
}

TEST(PrintRing, TheReaderWaitsAtARecordStillBeingFilled)
{
    SmallRing ring;
    ASSERT_TRUE(Put(ring, 1));
    SmallRing::Claim filling;
    ASSERT_TRUE(ring.TryClaim(filling));
    ASSERT_TRUE(Put(ring, 3));
    EXPECT_EQ(TakeAll(ring), (std::vector<Taken>{{1, 0}}));
    filling.record->payload.value = 2;
    ring.Publish(filling);
    EXPECT_EQ(TakeAll(ring), (std::vector<Taken>{{2, 0}, {3, 0}}));
}

TEST(PrintRing, AtTheEndTheReaderLooksPastARecordStillBeingFilledOnce)
{
    SmallRing ring;
    ASSERT_TRUE(Put(ring, 1));
    SmallRing::Claim filling;
    ASSERT_TRUE(ring.TryClaim(filling));
    ASSERT_TRUE(Put(ring, 3));
    EXPECT_EQ(TakeAll(ring), (std::vector<Taken>{{1, 0}}));
    auto peek = [&ring] {
        std::vector<uint64_t> seen;
        ring.PeekPastUnfinished([&](const SmallRing::Record &record) { seen.push_back(record.payload.value); });
        return seen;
    };
    EXPECT_EQ(peek(), (std::vector<uint64_t>{3}));
    ASSERT_TRUE(Put(ring, 4));
    EXPECT_EQ(peek(), (std::vector<uint64_t>{4})); // what was seen is not seen again
}

TEST(PrintRing, AskingForTheReaderOncePerQuarter)
{
    SmallRing ring;
    std::vector<bool> wants;
    for (size_t record = 0; record < 2 * SmallRing::kCapacity; ++record) {
        SmallRing::Claim claimed;
        ASSERT_TRUE(ring.TryClaim(claimed));
        wants.push_back(SmallRing::WantsReader(claimed));
        ring.Publish(claimed);
        TakeAll(ring);
    }
    EXPECT_EQ(wants, (std::vector<bool>{true, false, true, false, true, false, true, false,
                                        true, false, true, false, true, false, true, false}));
}

TEST(PrintRing, WritersOnManyThreadsKeepTheirOwnOrder)
{
    // Writers that retry when the ring is full and a reader that races them: every record
    // arrives once, each writer's in its order.
    constexpr int kWriters = 4;
    constexpr uint64_t kEach = 20000;
    SmallRing ring;
    std::atomic<int> writing{kWriters};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer)
        writers.emplace_back([&, writer] {
            for (uint64_t value = 0; value < kEach; ++value)
                while (!Put(ring, uint64_t(writer) << 32 | value))
                    std::this_thread::yield();
            writing.fetch_sub(1);
        });
    uint64_t next[kWriters] = {};
    bool inOrder = true;
    auto take = [&](SmallRing::Record &record) {
        const uint64_t writer = record.payload.value >> 32;
        inOrder = inOrder && writer < kWriters && (record.payload.value & 0xFFFFFFFF) == next[writer]++;
    };
    while (writing.load() != 0)
        ring.TakeRecords(take);
    for (std::thread &writer : writers)
        writer.join();
    ring.TakeRecords(take);
    EXPECT_TRUE(inOrder);
    for (int writer = 0; writer < kWriters; ++writer)
        EXPECT_EQ(next[writer], kEach) << "writer " << writer;
}

} // namespace
