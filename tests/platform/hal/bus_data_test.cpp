#include "hal_fixture.h"

#include <nthal.h>

#include <cstring>

namespace ntsim {
namespace {

using BusData = HalTest;

struct Request {
    const char *name;
    BUS_DATA_TYPE type;
    ULONG bus;
    ULONG slot;
    ULONG length;
    ULONG stored;
};

TEST_F(BusData, StoresAtMostSixPosBytesOfAnOccupiedSlotOfBusZero)
{
    Install(Boards());
    const Request requests[] = {
        {"board", Pos, 0, 2, 6, 6},
        {"other adapter", Pos, 0, 7, 6, 6},
        {"short buffer", Pos, 0, 2, 4, 4},
        {"long buffer", Pos, 0, 2, 16, 6},
        {"no room", Pos, 0, 2, 0, 0},
        {"empty slot", Pos, 0, 0, 6, 0},
        {"slot above 7", Pos, 0, 8, 6, 0},
        {"huge slot", Pos, 0, 0xFFFFFFFF, 6, 0},
        {"bus 1", Pos, 1, 2, 6, 0},
        {"CMOS", Cmos, 0, 2, 6, 0},
        {"PCI", PCIConfiguration, 0, 2, 6, 0},
    };
    for (const Request &r : requests) {
        UCHAR buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(HalGetBusData(r.type, r.bus, r.slot, buffer, r.length), r.stored) << r.name;
        EXPECT_EQ(buffer[r.stored], 0xEE) << r.name << ": wrote past the count";
    }

    UCHAR pos[6];
    ASSERT_EQ(HalGetBusData(Pos, 0, 2, pos, sizeof pos), 6u);
    EXPECT_EQ(std::vector<UCHAR>(pos, pos + 6), (std::vector<UCHAR>{0x28, 0x60, 0x51, 0x03, 0x07, 0x08}));
    ASSERT_EQ(HalGetBusData(Pos, 0, 7, pos, sizeof pos), 6u);
    EXPECT_EQ(pos[0], 0xCD);
    EXPECT_EQ(pos[1], 0xAB);
}

TEST_F(BusData, WithoutAMachineEverySlotIsEmpty)
{
    InstallMachine(nullptr);
    UCHAR pos[6];
    for (ULONG slot = 0; slot < 8; ++slot)
        EXPECT_EQ(HalGetBusData(Pos, 0, slot, pos, sizeof pos), 0u) << slot;
}

TEST_F(BusData, TheArmedCallStoresNothing)
{
    Install(Boards());
    FaultPlan::Instance().Arm(ntsim::Failable::HalGetBusData, 2);
    UCHAR pos[6];
    EXPECT_EQ(HalGetBusData(Pos, 0, 2, pos, sizeof pos), 6u);
    EXPECT_EQ(HalGetBusData(Pos, 0, 2, pos, sizeof pos), 0u);
    EXPECT_EQ(HalGetBusData(Pos, 0, 2, pos, sizeof pos), 6u);
    EXPECT_EQ(FaultPlan::Instance().Calls(ntsim::Failable::HalGetBusData), 3u);
}

} // namespace
} // namespace ntsim
