#include "hal_fixture.h"

#include <nthal.h>

namespace ntsim {
namespace {

using Translate = HalTest;

struct Translated {
    BOOLEAN ok;
    ULONG space;
    LONGLONG address;
};

Translated TranslateIo(LONGLONG busAddress, INTERFACE_TYPE interface = MicroChannel, ULONG bus = 0)
{
    Translated result{FALSE, 1, -1};
    PHYSICAL_ADDRESS translated = Physical(-1);
    result.ok = HalTranslateBusAddress(interface, bus, Physical(busAddress), &result.space, &translated);
    result.address = translated.QuadPart;
    return result;
}

TEST_F(Translate, IoMachineKeepsIoAddresses)
{
    Install(Boards(Translation::Io));
    const Translated t = TranslateIo(0x300);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.space, 1u);
    EXPECT_EQ(t.address, 0x300);
}

TEST_F(Translate, MemoryMachineTurnsIoAddressesIntoItsWindow)
{
    Install(Boards(Translation::Memory));
    const Translated t = TranslateIo(0x300);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.space, 0u);
    EXPECT_EQ(t.address, static_cast<LONGLONG>(kIoSpaceMemoryWindow + 0x300));
}

TEST_F(Translate, RefusesWhatItCannotTranslate)
{
    Install(Boards(Translation::Memory));
    const struct {
        const char *name;
        LONGLONG address;
        INTERFACE_TYPE interface;
        ULONG bus;
    } refusals[] = {
        {"past the I/O space", 0x10000, MicroChannel, 0},
        {"negative", -1, MicroChannel, 0},
        {"ISA", 0x300, Isa, 0},
        {"PCI", 0x300, PCIBus, 0},
        {"bus 1", 0x300, MicroChannel, 1},
    };
    for (const auto &r : refusals)
        EXPECT_FALSE(TranslateIo(r.address, r.interface, r.bus).ok) << r.name;

    ULONG space = 1;
    EXPECT_FALSE(HalTranslateBusAddress(MicroChannel, 0, Physical(0x300), &space, nullptr));
    PHYSICAL_ADDRESS translated;
    EXPECT_FALSE(HalTranslateBusAddress(MicroChannel, 0, Physical(0x300), nullptr, &translated));
    space = 2;
    EXPECT_FALSE(HalTranslateBusAddress(MicroChannel, 0, Physical(0x300), &space, &translated));
}

TEST_F(Translate, BusMemoryIsPhysicalMemory)
{
    Install(Boards(Translation::Io));
    ULONG space = 0;
    PHYSICAL_ADDRESS translated = Physical(0);
    ASSERT_TRUE(HalTranslateBusAddress(MicroChannel, 0, Physical(0xC0000), &space, &translated));
    EXPECT_EQ(space, 0u);
    EXPECT_EQ(translated.QuadPart, 0xC0000);
}

TEST_F(Translate, WithoutAMachineIoStaysIo)
{
    InstallMachine(nullptr);
    const Translated t = TranslateIo(0x300);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.space, 1u);
    EXPECT_EQ(t.address, 0x300);
}

TEST_F(Translate, TheArmedCallFailsAndChangesNothing)
{
    Install(Boards(Translation::Memory));
    FaultPlan::Instance().Arm(ntsim::Failable::HalTranslateBusAddress, 1);
    const Translated t = TranslateIo(0x300);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.space, 1u);
    EXPECT_EQ(t.address, -1);
    EXPECT_TRUE(TranslateIo(0x300).ok);
}

} // namespace
} // namespace ntsim
