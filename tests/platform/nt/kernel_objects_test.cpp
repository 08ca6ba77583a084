// The kernel's services as drivers call them: devices and aliases, resource claims, pool and
// counted strings.
#include "kernel_fixture.h"

#include <ntsim/faults.h>

#include <algorithm>
#include <string>

using ntsim::FaultPlan;
using ntsim::kernel::ClaimInfo;

namespace {

// A driver object of the test's own, as the loader would hand one to a driver.
struct TestDriver {
    explicit TestDriver(const char16_t *driverName) : name(driverName)
    {
        object.DriverName = {static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                             name.data()};
    }
    std::u16string name;
    DRIVER_OBJECT object{};
};

struct Counted {
    explicit Counted(const char16_t *text) : text(text)
    {
        string = {static_cast<USHORT>(this->text.size() * 2), static_cast<USHORT>(this->text.size() * 2),
                  this->text.data()};
    }
    std::u16string text;
    UNICODE_STRING string;
};

void ArmNextCall(ntsim::Failable operation)
{
    FaultPlan::Instance().Arm(operation, FaultPlan::Instance().Calls(operation) + 1);
}

TEST_F(EchoKernel, DevicesHaveZeroedExtensionsAndJoinTheirDriversList)
{
    TestDriver driver(u"\\Driver\\Test");
    Counted first(u"\\Device\\First"), second(u"\\Device\\Second");
    PDEVICE_OBJECT a = nullptr, b = nullptr;
    ASSERT_EQ(IoCreateDevice(&driver.object, 64, &first.string, 0x22, 0, FALSE, &a), STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(&driver.object, 64, &second.string, 0x22, 0, FALSE, &b), STATUS_SUCCESS);
    EXPECT_EQ(driver.object.DeviceObject, b);
    EXPECT_EQ(b->NextDevice, a);
    EXPECT_EQ(a->DriverObject, &driver.object);
    auto *extension = static_cast<const uint8_t *>(a->DeviceExtension);
    EXPECT_TRUE(std::all_of(extension, extension + 64, [](uint8_t byte) { return byte == 0; }));

    PDEVICE_OBJECT clash = nullptr;
    Counted sameName(u"\\DEVICE\\first");
    EXPECT_EQ(IoCreateDevice(&driver.object, 0, &sameName.string, 0x22, 0, FALSE, &clash),
              STATUS_OBJECT_NAME_COLLISION);
    ArmNextCall(ntsim::Failable::IoCreateDevice);
    Counted third(u"\\Device\\Third");
    EXPECT_EQ(IoCreateDevice(&driver.object, 0, &third.string, 0x22, 0, FALSE, &clash),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(ntsim::kernel::Devices().size(), 4u); // the echo driver's two and these

    IoDeleteDevice(b);
    EXPECT_EQ(driver.object.DeviceObject, a);
    IoDeleteDevice(a);
    EXPECT_EQ(driver.object.DeviceObject, nullptr);
}

TEST_F(EchoKernel, AliasesAreNamesThatLeadToDevices)
{
    Counted alias(u"\\DosDevices\\Other"), target(u"\\Device\\Echo");
    ASSERT_EQ(IoCreateSymbolicLink(&alias.string, &target.string), STATUS_SUCCESS);
    NtSimClose(Open("\\DosDevices\\OTHER"));
    Counted clash(u"\\DosDevices\\ECHO");
    EXPECT_EQ(IoCreateSymbolicLink(&clash.string, &target.string), STATUS_OBJECT_NAME_COLLISION);
    ArmNextCall(ntsim::Failable::IoCreateSymbolicLink);
    Counted more(u"\\DosDevices\\More");
    EXPECT_EQ(IoCreateSymbolicLink(&more.string, &target.string), STATUS_INSUFFICIENT_RESOURCES);

    ArmNextCall(ntsim::Failable::IoDeleteSymbolicLink);
    EXPECT_EQ(IoDeleteSymbolicLink(&alias.string), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(IoDeleteSymbolicLink(&alias.string), STATUS_SUCCESS);
    EXPECT_EQ(IoDeleteSymbolicLink(&alias.string), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(IoDeleteSymbolicLink(&target.string), STATUS_OBJECT_NAME_NOT_FOUND); // a device
    uint64_t handle;
    EXPECT_EQ(NtSimOpenFile("\\DosDevices\\Other", GENERIC_READ, &handle), STATUS_OBJECT_NAME_NOT_FOUND);

    UNICODE_STRING odd{3, 4, alias.text.data()};
    EXPECT_EQ(IoCreateSymbolicLink(&odd, &target.string), STATUS_OBJECT_NAME_INVALID);
    EXPECT_EQ(IoCreateSymbolicLink(nullptr, &target.string), STATUS_OBJECT_NAME_INVALID);
    Counted unopenable(u"\\DosDevices\\Z\u4E00"); // no byte-string form that a caller could open
    EXPECT_EQ(IoCreateSymbolicLink(&unopenable.string, &target.string), STATUS_OBJECT_NAME_INVALID);
}

// A resource list with one port range.
struct PortList {
    PortList(uint64_t start, uint32_t length, UCHAR share = CmResourceShareDriverExclusive)
    {
        list.Count = 1;
        list.List[0].InterfaceType = MicroChannel;
        list.List[0].PartialResourceList.Count = 1;
        CM_PARTIAL_RESOURCE_DESCRIPTOR &ports = list.List[0].PartialResourceList.PartialDescriptors[0];
        ports.Type = CmResourceTypePort;
        ports.ShareDisposition = share;
        ports.Flags = CM_RESOURCE_PORT_IO;
        ports.u.Port.Start.QuadPart = static_cast<LONGLONG>(start);
        ports.u.Port.Length = length;
    }
    CM_RESOURCE_LIST list{};
};

NTSTATUS Report(TestDriver &driver, PCM_RESOURCE_LIST list, ULONG size, BOOLEAN &conflict)
{
    conflict = 2;
    return IoReportResourceUsage(nullptr, &driver.object, list, size, nullptr, nullptr, 0, FALSE, &conflict);
}

std::vector<ClaimInfo> DriverClaims()
{
    std::vector<ClaimInfo> claims = ntsim::kernel::Claims();
    std::erase_if(claims, [](const ClaimInfo &claim) { return claim.owner == "machine"; });
    return claims;
}

TEST_F(EchoKernel, EachReportReplacesTheDriversClaimAndConflictsAreNotRecorded)
{
    TestDriver a(u"\\Driver\\A"), b(u"\\Driver\\B");
    BOOLEAN conflict;
    PortList at300(0x300, 16), at308(0x308, 4), at310(0x310, 16), at400(0x400, 16);

    ASSERT_EQ(Report(a, &at300.list, sizeof at300.list, conflict), STATUS_SUCCESS);
    EXPECT_FALSE(conflict);
    ASSERT_EQ(Report(b, &at308.list, sizeof at308.list, conflict), STATUS_SUCCESS);
    EXPECT_TRUE(conflict);
    EXPECT_EQ(DriverClaims(), (std::vector<ClaimInfo>{{"\\Driver\\A", CmResourceTypePort, 0x300, 16, ""}}));

    ASSERT_EQ(Report(b, &at310.list, sizeof at310.list, conflict), STATUS_SUCCESS);
    EXPECT_FALSE(conflict); // adjacent ranges do not overlap
    ASSERT_EQ(Report(a, &at400.list, sizeof at400.list, conflict), STATUS_SUCCESS);
    EXPECT_FALSE(conflict);
    EXPECT_EQ(DriverClaims(), (std::vector<ClaimInfo>{{"\\Driver\\B", CmResourceTypePort, 0x310, 16, ""},
                                                      {"\\Driver\\A", CmResourceTypePort, 0x400, 16, ""}}));
    // Now that A moved away, B may take A's old range.
    ASSERT_EQ(Report(b, &at300.list, sizeof at300.list, conflict), STATUS_SUCCESS);
    EXPECT_FALSE(conflict);

    CM_RESOURCE_LIST none{};
    EXPECT_EQ(Report(a, &none, sizeof none.Count, conflict), STATUS_SUCCESS);
    EXPECT_EQ(Report(b, &none, sizeof none.Count, conflict), STATUS_SUCCESS);
    EXPECT_TRUE(DriverClaims().empty());
}

// A device's own list is replaced only by reports for that device, so each device of a driver
// keeps its claim beside the driver's list; any two of these lists conflict like two drivers'.
TEST_F(EchoKernel, EachDeviceKeepsItsOwnClaimList)
{
    TestDriver driver(u"\\Driver\\Test"), other(u"\\Driver\\Other");
    Counted firstName(u"\\Device\\First"), secondName(u"\\Device\\Second");
    PDEVICE_OBJECT first = nullptr, second = nullptr;
    ASSERT_EQ(IoCreateDevice(&driver.object, 0, &firstName.string, 0x22, 0, FALSE, &first), STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(&driver.object, 0, &secondName.string, 0x22, 0, FALSE, &second), STATUS_SUCCESS);
    auto reportFor = [&](PDEVICE_OBJECT device, PCM_RESOURCE_LIST list, ULONG size, BOOLEAN &conflict) {
        conflict = 2;
        return IoReportResourceUsage(nullptr, &driver.object, nullptr, 0, device, list, size, FALSE, &conflict);
    };
    BOOLEAN conflict;
    PortList at300(0x300, 16), at308(0x308, 4), at400(0x400, 16), at500(0x500, 16);

    ASSERT_EQ(reportFor(first, &at300.list, sizeof at300.list, conflict), STATUS_SUCCESS);
    EXPECT_FALSE(conflict);
    ASSERT_EQ(reportFor(second, &at308.list, sizeof at308.list, conflict), STATUS_SUCCESS);
    EXPECT_TRUE(conflict) << "another device of the same driver";
    EXPECT_EQ(Report(driver, &at308.list, sizeof at308.list, conflict), STATUS_SUCCESS);
    EXPECT_TRUE(conflict) << "the driver's own list";
    EXPECT_EQ(Report(other, &at308.list, sizeof at308.list, conflict), STATUS_SUCCESS);
    EXPECT_TRUE(conflict) << "another driver";
    ASSERT_EQ(reportFor(second, &at400.list, sizeof at400.list, conflict), STATUS_SUCCESS);
    EXPECT_FALSE(conflict);
    ASSERT_EQ(Report(driver, &at500.list, sizeof at500.list, conflict), STATUS_SUCCESS);
    EXPECT_FALSE(conflict);
    EXPECT_EQ(DriverClaims(), (std::vector<ClaimInfo>{{"\\Driver\\Test", CmResourceTypePort, 0x300, 16, "\\Device\\First"},
                                                      {"\\Driver\\Test", CmResourceTypePort, 0x400, 16, "\\Device\\Second"},
                                                      {"\\Driver\\Test", CmResourceTypePort, 0x500, 16, ""}}));

    // A device's withdrawal takes its own list alone.
    CM_RESOURCE_LIST none{};
    EXPECT_EQ(reportFor(first, &none, sizeof none.Count, conflict), STATUS_SUCCESS);
    EXPECT_EQ(DriverClaims(), (std::vector<ClaimInfo>{{"\\Driver\\Test", CmResourceTypePort, 0x400, 16, "\\Device\\Second"},
                                                      {"\\Driver\\Test", CmResourceTypePort, 0x500, 16, ""}}));
    // Only a live device of the reporting driver has a list.
    EXPECT_EQ(IoReportResourceUsage(nullptr, &other.object, nullptr, 0, second, &at500.list, sizeof at500.list,
                                    FALSE, &conflict),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(reportFor(second, &none, sizeof none.Count, conflict), STATUS_SUCCESS);
    IoDeleteDevice(first);
    EXPECT_EQ(reportFor(first, &at300.list, sizeof at300.list, conflict), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Report(driver, &none, sizeof none.Count, conflict), STATUS_SUCCESS);
    EXPECT_TRUE(DriverClaims().empty());
    IoDeleteDevice(second);
}

TEST_F(EchoKernel, SharedClaimsMayOverlapAndOverrideRecordsAConflict)
{
    TestDriver a(u"\\Driver\\A"), b(u"\\Driver\\B");
    BOOLEAN conflict;
    PortList sharedA(0x300, 16, CmResourceShareShared), sharedB(0x304, 4, CmResourceShareShared);
    ASSERT_EQ(Report(a, &sharedA.list, sizeof sharedA.list, conflict), STATUS_SUCCESS);
    ASSERT_EQ(Report(b, &sharedB.list, sizeof sharedB.list, conflict), STATUS_SUCCESS);
    EXPECT_FALSE(conflict);

    TestDriver c(u"\\Driver\\C");
    PortList exclusive(0x308, 1);
    EXPECT_EQ(IoReportResourceUsage(nullptr, &c.object, &exclusive.list, sizeof exclusive.list, nullptr,
                                    nullptr, 0, TRUE, &conflict),
              STATUS_SUCCESS);
    EXPECT_TRUE(conflict);
    EXPECT_EQ(DriverClaims().size(), 3u);

    CM_RESOURCE_LIST none{};
    for (TestDriver *driver : {&a, &b, &c})
        Report(*driver, &none, sizeof none.Count, conflict);
}

TEST_F(EchoKernel, MalformedReportsAreRefused)
{
    TestDriver a(u"\\Driver\\A");
    BOOLEAN conflict;
    PortList ports(0x300, 16);
    EXPECT_EQ(Report(a, &ports.list, 3, conflict), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Report(a, &ports.list, sizeof ports.list - 1, conflict), STATUS_INVALID_PARAMETER);
    ports.list.List[0].PartialResourceList.Count = 1000000;
    EXPECT_EQ(Report(a, &ports.list, sizeof ports.list, conflict), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(IoReportResourceUsage(nullptr, &a.object, &ports.list, sizeof ports.list, nullptr, nullptr,
                                    0, FALSE, nullptr),
              STATUS_INVALID_PARAMETER);
    ArmNextCall(ntsim::Failable::IoReportResourceUsage);
    PortList good(0x300, 16);
    EXPECT_EQ(Report(a, &good.list, sizeof good.list, conflict), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(DriverClaims().empty());
}

TEST(KernelClaims, RangesTheMachineListsBelongToAnotherOwner)
{
    ntsim::MachineConfig config = ntsim::MachineConfig::Default();
    config.claims.push_back({0x500, 16});
    ASSERT_EQ(ntsim::kernel::Boot(config, {ECHO_DRIVER}).status, STATUS_SUCCESS);
    TestDriver a(u"\\Driver\\A");
    BOOLEAN conflict;
    PortList inside(0x50F, 1), after(0x510, 16);
    EXPECT_EQ(Report(a, &inside.list, sizeof inside.list, conflict), STATUS_SUCCESS);
    EXPECT_TRUE(conflict);
    EXPECT_EQ(Report(a, &after.list, sizeof after.list, conflict), STATUS_SUCCESS);
    EXPECT_FALSE(conflict);
    // The system board's own ranges come first, then the machine file's, then the drivers'.
    EXPECT_EQ(ntsim::kernel::Claims(),
              (std::vector<ClaimInfo>{{"machine", CmResourceTypePort, 0x000, 0x100, ""},
                                      {"machine", CmResourceTypePort, 0x100, 8, ""},
                                      {"machine", CmResourceTypePort, 0x500, 16, ""},
                                      {"\\Driver\\A", CmResourceTypePort, 0x510, 16, ""}}));
    // Nothing of A's is withdrawn: the claim is left behind and reported.
    ntsim::kernel::Leftovers left = ntsim::kernel::Shutdown();
    EXPECT_EQ(left.claims, (std::vector<ClaimInfo>{{"\\Driver\\A", CmResourceTypePort, 0x510, 16, ""}}));
}

TEST_F(EchoKernel, PoolBlocksAreTrackedWithTagAndSize)
{
    const ULONG tag = 'T' | 'e' << 8 | 's' << 16 | 't' << 24;
    void *block = ExAllocatePoolWithTag(PagedPool, 24, tag);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ntsim::kernel::PoolBlocks(), (std::vector<ntsim::kernel::PoolBlockInfo>{{"Test", 24}}));
    ExFreePool(block);
    EXPECT_TRUE(ntsim::kernel::PoolBlocks().empty());
    ArmNextCall(ntsim::Failable::ExAllocatePoolWithTag);
    EXPECT_EQ(ExAllocatePoolWithTag(PagedPool, 24, tag), nullptr);
    EXPECT_TRUE(ntsim::kernel::PoolBlocks().empty());
}

TEST_F(EchoKernel, ConvertedStringsComeFromThePoolAndGoBack)
{
    ANSI_STRING ansi;
    RtlInitAnsiString(&ansi, "\\Device\\zarn7");
    EXPECT_EQ(ansi.Length, 13);
    EXPECT_EQ(ansi.MaximumLength, 14);
    UNICODE_STRING wide{};
    ASSERT_EQ(RtlAnsiStringToUnicodeString(&wide, &ansi, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(wide.Length, 26);
    EXPECT_EQ(wide.MaximumLength, 28);
    EXPECT_EQ(std::u16string(wide.Buffer, wide.Length / 2), u"\\Device\\zarn7");
    EXPECT_EQ(wide.Buffer[13], u'\0');
    EXPECT_EQ(ntsim::kernel::PoolBlocks().size(), 1u);
    RtlFreeUnicodeString(&wide);
    EXPECT_EQ(wide.Buffer, nullptr);
    EXPECT_TRUE(ntsim::kernel::PoolBlocks().empty());

    ArmNextCall(ntsim::Failable::RtlAnsiStringToUnicodeString);
    EXPECT_EQ(RtlAnsiStringToUnicodeString(&wide, &ansi, TRUE), STATUS_NO_MEMORY);
    EXPECT_TRUE(ntsim::kernel::PoolBlocks().empty());
}

TEST_F(EchoKernel, AppendingFitsOrFailsWithoutTouchingTheDestination)
{
    Counted source(u"zarn0");
    char16_t exact[5] = {}, tooSmall[4] = {u'x', u'x', u'x', u'x'};
    UNICODE_STRING fits{0, sizeof exact, exact};
    EXPECT_EQ(RtlAppendUnicodeStringToString(&fits, &source.string), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(fits.Buffer, fits.Length / 2), u"zarn0");
    UNICODE_STRING small{0, sizeof tooSmall, tooSmall};
    EXPECT_EQ(RtlAppendUnicodeStringToString(&small, &source.string), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(small.Length, 0);
    EXPECT_EQ(tooSmall[0], u'x');
    ArmNextCall(ntsim::Failable::RtlAppendUnicodeStringToString);
    fits.Length = 0;
    EXPECT_EQ(RtlAppendUnicodeStringToString(&fits, &source.string), STATUS_BUFFER_TOO_SMALL);
}

} // namespace
