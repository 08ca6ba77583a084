// The rings of an output, small enough to fill: a thread's records come out in the order it
// printed them, lap after lap; the records of several threads merged in the order they were
// printed; a full ring refuses a claim, and what was dropped is reported where it was lost; a
// record still being filled is not read; a ring of an ended thread serves the next.
#include <dbgprint/thread_rings.h>

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Value {
    uint64_t value;
    bool dropped; // a Dropped record, whose value is the total
};

using SmallSet = ntsim::dbgprint::RingSet<Value, 8>;
using SmallRing = SmallSet::Ring;

const std::atomic<bool> kDrops{false};

bool Put(SmallRing &ring, uint64_t value)
{
    SmallRing::Claim claim;
    if (!ring.TryClaim(claim) &&
        !ring.ClaimAfresh(claim, [](Value &record, uint64_t total) { record = {total, true}; }))
        return false;
    claim.record->stamp = ring.Stamp();
    claim.record->payload = {value, false};
    ring.Publish(claim);
    return true;
}

// A record's text is its value on a line; a report of drops is "-N".
void Make(SmallRing &ring, SmallRing::Record &record, std::string &into)
{
    if (!record.payload.dropped)
        into += std::to_string(record.payload.value) + "\n";
    else if (const uint64_t dropped = ring.ReportDropped(record.payload.value))
        into += "-" + std::to_string(dropped) + "\n";
}

void Drops(std::string &into, uint64_t dropped)
{
    into += "-" + std::to_string(dropped) + "\n";
}

struct Taken {
    std::vector<uint64_t> values;
    std::vector<uint64_t> dropsAt; // the count of values taken before each report of drops
    std::vector<uint64_t> drops;
};

Taken Parse(const std::string &text)
{
    Taken taken;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line[0] == '-') {
            taken.dropsAt.push_back(taken.values.size());
            taken.drops.push_back(std::stoull(line.substr(1)));
        } else {
            taken.values.push_back(std::stoull(line));
        }
    }
    return taken;
}

Taken TakeAll(SmallSet &set)
{
    std::string text;
    set.TakeTexts(text, Make, Drops);
    return Parse(text);
}

TEST(ThreadRings, AThreadsRecordsComeOutInItsOrderLapAfterLap)
{
    SmallSet set(nullptr, &kDrops);
    SmallRing &ring = set.Adopt();
    uint64_t next = 0;
    for (int lap = 0; lap < 5; ++lap) {
        // More each lap, so that reads start at every place of the ring.
        std::vector<uint64_t> expected;
        for (int record = 0; record < 3 + lap; ++record) {
            ASSERT_TRUE(Put(ring, next));
            expected.push_back(next++);
        }
        EXPECT_EQ(set.Waiting(), expected.size());
        EXPECT_EQ(TakeAll(set).values, expected) << "lap " << lap;
        EXPECT_TRUE(set.AllRead());
    }
}

TEST(ThreadRings, ThreadsThatPrintInTurnComeOutInTurn)
{
    SmallSet set(nullptr, &kDrops);
    SmallRing &first = set.Adopt();
    ASSERT_TRUE(Put(first, 0)); // alone so far: unstamped, and before all that follows
    SmallRing &second = set.Adopt();
    for (uint64_t value = 1; value < 7; ++value)
        ASSERT_TRUE(Put(value % 2 ? second : first, value));
    EXPECT_EQ(TakeAll(set).values, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(ThreadRings, AFullRingRefusesAndTheDroppedAreReportedWhereTheyWereLost)
{
    SmallSet set(nullptr, &kDrops);
    SmallRing &ring = set.Adopt();
    for (uint64_t value = 0; value < SmallRing::kCapacity; ++value)
        ASSERT_TRUE(Put(ring, value));
    EXPECT_FALSE(Put(ring, 100));
    EXPECT_TRUE(ring.DropsAtOnce());
    ring.CountDropped();
    ring.CountDropped();
    // Reported after the records kept before them, once.
    Taken taken = TakeAll(set);
    EXPECT_EQ(taken.values.size(), SmallRing::kCapacity);
    EXPECT_EQ(taken.dropsAt, std::vector<uint64_t>{SmallRing::kCapacity});
    EXPECT_EQ(taken.drops, std::vector<uint64_t>{2});
    EXPECT_FALSE(ring.DropsAtOnce());
    ASSERT_TRUE(Put(ring, 101));
    taken = TakeAll(set);
    EXPECT_EQ(taken.values, std::vector<uint64_t>{101});
    EXPECT_TRUE(taken.drops.empty());
}

TEST(ThreadRings, TheReaderNeverTakesARecordStillBeingFilled)
{
    SmallSet set(nullptr, &kDrops);
    SmallRing &ring = set.Adopt();
    ASSERT_TRUE(Put(ring, 1));
    SmallRing::Claim filling;
    ASSERT_TRUE(ring.TryClaim(filling));
    EXPECT_EQ(TakeAll(set).values, std::vector<uint64_t>{1});
    filling.record->stamp = ring.Stamp();
    filling.record->payload = {2, false};
    ring.Publish(filling);
    EXPECT_EQ(TakeAll(set).values, std::vector<uint64_t>{2});
}

TEST(ThreadRings, TextsMadeAheadByTheirThreadsAreMergedInOrder)
{
    SmallSet set(nullptr, &kDrops);
    SmallRing &first = set.Adopt();
    SmallRing &second = set.Adopt();
    for (uint64_t value = 0; value < 6; ++value)
        ASSERT_TRUE(Put(value % 2 ? second : first, value));
    EXPECT_TRUE(SmallSet::MakeAhead(first, Make, 1024)); // 0 2 4, freed from the ring
    EXPECT_FALSE(SmallSet::MakeAhead(first, Make, 1024)); // nothing more to make
    EXPECT_FALSE(first.AllRead());
    ASSERT_TRUE(Put(first, 6));
    EXPECT_FALSE(SmallSet::MakeAhead(second, Make, 0)); // past what may wait made
    EXPECT_EQ(TakeAll(set).values, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(set.AllRead());
}

TEST(ThreadRings, TheRingOfAnEndedThreadServesTheNextOnceRead)
{
    SmallSet set(nullptr, &kDrops);
    SmallRing &ended = set.Adopt();
    ASSERT_TRUE(Put(ended, 1));
    ended.orphaned.store(true);
    EXPECT_NE(&set.Adopt(), &ended); // not yet read
    EXPECT_EQ(TakeAll(set).values, std::vector<uint64_t>{1});
    SmallRing &next = set.Adopt();
    EXPECT_EQ(&next, &ended);
    EXPECT_FALSE(next.orphaned.load());
}

TEST(ThreadRings, PrintersOnManyThreadsKeepTheirOwnOrder)
{
    // Printers that retry when their ring is full and a reader that races them: every record
    // arrives once, each printer's in its order.
    constexpr int kPrinters = 4;
    constexpr uint64_t kEach = 20000;
    SmallSet set(nullptr, &kDrops);
    std::atomic<int> printing{kPrinters};
    std::vector<std::thread> printers;
    for (int printer = 0; printer < kPrinters; ++printer)
        printers.emplace_back([&, printer] {
            SmallRing &ring = set.Adopt();
            for (uint64_t value = 0; value < kEach; ++value)
                while (!Put(ring, uint64_t(printer) << 32 | value))
                    std::this_thread::yield();
            printing.fetch_sub(1);
        });
    uint64_t next[kPrinters] = {};
    bool inOrder = true;
    auto take = [&](bool everything) {
        std::string text;
        set.TakeTexts(text, Make, Drops, everything);
        for (uint64_t value : Parse(text).values) {
            const uint64_t printer = value >> 32;
            inOrder = inOrder && printer < kPrinters && (value & 0xFFFFFFFF) == next[printer]++;
        }
    };
    while (printing.load() != 0)
        take(false);
    for (std::thread &printer : printers)
        printer.join();
    take(true);
    EXPECT_TRUE(inOrder);
    for (int printer = 0; printer < kPrinters; ++printer)
        EXPECT_EQ(next[printer], kEach) << "printer " << printer;
}

} // namespace
