// The load: finding boards, setting each up, failing cleanly; the unload and a reload; every
// failure of a load's operations leaving nothing behind.
#include "zarn_fixture.h"

#include <ntsim/faults.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

using ntsim::MachineConfig;
using ntsim::Translation;
using ntsim::kernel::AliasInfo;
using ntsim::kernel::ClaimInfo;
using ntsim::kernel::TakeDebugOutput;

namespace {

const char kDefaultLoadText[] =
    "DriverEntery()\n"
    "Found adapter     6028\n"
    "Found a Zarn card, creating DeviceObject...\n"
    "Enter ZarnCreateDevice()\n"
    "ZarnCreateDevice() - after IoCreateDevice()\n"
    "ZarnCreateDevice() - starting options\n"
    "ZarnCreateDevice() - device is enabled\n"
    "ZarnCreateDevice() - set base address to 300\n"
    "ZarnCreateDevice() - set timer interrupt to 5\n"
    "ZarnCreateDevice() - created symbolic link with Status =        0\n"
    "Exiting ZarnCreateDevice() with Status =        0\n"
    "Created DeviceObject OK, claiming resources....\n"
    "\tEntering ZarnInitBoard()...\n"
    "\t\tAddress = 0x303, value = 0x9b\tExiting ZarnInitBoard()...\n"
    "Exiting DriverEntry() with Status =        0\n";

// The claims after a load: the system board's own ranges, then the driver's.
std::vector<ClaimInfo> WithSystemBoard(std::vector<ClaimInfo> driverClaims)
{
    std::vector<ClaimInfo> claims;
    for (const ntsim::ClaimRange &range : ntsim::kSystemBoardRanges)
        claims.push_back({"machine", CmResourceTypePort, range.start, range.length, {}});
    claims.insert(claims.end(), driverClaims.begin(), driverClaims.end());
    return claims;
}

std::vector<std::string> AliasNames()
{
    std::vector<std::string> names;
    for (const AliasInfo &alias : ntsim::kernel::Aliases())
        names.push_back(alias.name + " -> " + alias.target);
    return names;
}

uint32_t SlotOf(uint64_t handle)
{
    Answer info = Send(handle, IOCTL_ZARN_GET_DEVICE_INFO, {}, 20);
    EXPECT_EQ(info.status, STATUS_SUCCESS);
    return info.output[12];
}

TEST_F(ZarnDriver, TheDefaultMachinesLoadWritesItsTextsAndClaimsTheBoard)
{
    ASSERT_EQ(BootMachine(MachineConfig::Default()), STATUS_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(), kDefaultLoadText);
    EXPECT_EQ(ntsim::kernel::Claims(),
              WithSystemBoard({{"\\Driver\\Zarn", CmResourceTypePort, 0x300, 16, "\\Device\\zarn0"}}));
    EXPECT_EQ(ntsim::kernel::Devices().at(0).type, 0xACD4u);
}

struct DiscoveryCase {
    const char *name;
    MachineConfig machine;
    NTSTATUS status;
    std::vector<std::string> aliases;
    std::vector<uint32_t> slots; // Slot of each board in number order
    std::string textPart;        // found in the load's debug output
};

TEST_F(ZarnDriver, DiscoveryFindsEachBoardInSlotOrder)
{
    MachineConfig firstCreationFails = Machine({Board(1), Board(4)});
    firstCreationFails.faults = {{ntsim::Failable::IoCreateDevice, 1}};
    MachineConfig lastCreationFails = Machine({Board(1), Board(4)});
    lastCreationFails.faults = {{ntsim::Failable::IoCreateDevice, 2}};
    MachineConfig claimedByAnother = Machine({Board(0)});
    claimedByAnother.claims = {{0x30F, 1}};

    const DiscoveryCase cases[] = {
        {"boards in slots 2 and 5", Machine({Board(2), Board(5, {.base = 0x400})}), STATUS_SUCCESS,
         {"\\DosDevices\\zarn0 -> \\Device\\zarn0", "\\DosDevices\\zarn1 -> \\Device\\zarn1"}, {3, 6},
         "Found adapter     6028\nFound a Zarn card"},
        {"another adapter is only reported", Machine({OtherAdapter(1, 0x1234), Board(3)}), STATUS_SUCCESS,
         {"\\DosDevices\\zarn0 -> \\Device\\zarn0"}, {4},
         "DriverEntery()\nFound adapter     1234\nFound adapter     6028\n"},
        {"a disabled card still works", Machine({Board(0, {.enabled = false})}), STATUS_SUCCESS,
         {"\\DosDevices\\zarn0 -> \\Device\\zarn0"}, {1},
         "ZarnCreateDevice() - device is NOT enabled\nZarnCreateDevice() - set base address to 300\n"
         "ZarnCreateDevice() - set timer interrupt to 5\n"},
        {"the first board's creation fails", firstCreationFails, STATUS_SUCCESS,
         {"\\DosDevices\\zarn1 -> \\Device\\zarn1"}, {5},
         "Exiting ZarnCreateDeviece() abnormally 2 with Status = c000009a\nFound adapter     6028\n"},
        {"the last board's creation fails", lastCreationFails, STATUS_INSUFFICIENT_RESOURCES, {}, {},
         "Exiting DriverEntry() with Status = c000009a\n"},
        {"no board at all", Machine({}), STATUS_DEVICE_DOES_NOT_EXIST, {}, {},
         "DriverEntery()\nExiting DriverEntry() with Status = c00000c0\n"},
        {"other adapters alone", Machine({OtherAdapter(6, 0x8EFE)}), STATUS_DEVICE_DOES_NOT_EXIST, {}, {},
         "DriverEntery()\nFound adapter     8efe\nExiting DriverEntry() with Status = c00000c0\n"},
        {"ports claimed by another owner", claimedByAnother, STATUS_DEVICE_CONFIGURATION_ERROR, {}, {},
         "Created DeviceObject OK, claiming resources....\nResource reporting problem C0000182"},
        {"a board over the system board's ports", Machine({Board(0, {.base = 0x000})}),
         STATUS_DEVICE_CONFIGURATION_ERROR, {}, {},
         "Created DeviceObject OK, claiming resources....\nResource reporting problem C0000182"},
        {"a board over the POS registers", Machine({Board(0, {.base = 0x100})}), STATUS_DEVICE_CONFIGURATION_ERROR,
         {}, {}, "Created DeviceObject OK, claiming resources....\nResource reporting problem C0000182"},
        {"a board just above them", Machine({Board(0, {.base = 0x200})}), STATUS_SUCCESS,
         {"\\DosDevices\\zarn0 -> \\Device\\zarn0"}, {1}, "set base address to 200\n"},
        {"a second board at the first one's ports", Machine({Board(1), Board(4), Board(6, {.base = 0x400})}),
         STATUS_DEVICE_CONFIGURATION_ERROR, {}, {},
         "\tExiting ZarnInitBoard()...\nFound adapter     6028\nFound a Zarn card, creating DeviceObject...\n"
         "Enter ZarnCreateDevice()\n"},
    };
    for (const DiscoveryCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BootMachine(c.machine), c.status);
        std::string text = TakeDebugOutput();
        EXPECT_NE(text.find(c.textPart), std::string::npos) << text;
        EXPECT_EQ(AliasNames(), c.aliases);
        std::vector<uint32_t> slots;
        for (size_t number = 0; number < c.aliases.size(); ++number) {
            std::string alias = c.aliases[number];
            unsigned boardNumber = static_cast<unsigned>(alias[alias.find(" ") - 1] - '0');
            uint64_t handle = 0;
            ASSERT_EQ(NtSimOpenFile(BoardPath(boardNumber).c_str(), GENERIC_READ, &handle), STATUS_SUCCESS);
            slots.push_back(SlotOf(handle));
            NtSimClose(handle);
        }
        EXPECT_EQ(slots, c.slots);
        if (!NT_SUCCESS(c.status)) {
            EXPECT_TRUE(ntsim::kernel::Devices().empty());
        }
        ntsim::kernel::Leftovers left = ntsim::kernel::Shutdown();
        EXPECT_TRUE(left.Empty()) << Lines(left.Describe());
    }
}

TEST_F(ZarnDriver, AFailedClaimEndsTheLoadWithoutTheExitText)
{
    MachineConfig config = Machine({Board(0)});
    config.claims = {{0x300, 16}};
    ASSERT_EQ(BootMachine(config), STATUS_DEVICE_CONFIGURATION_ERROR);
    std::string text = TakeDebugOutput();
    EXPECT_TRUE(text.ends_with("Created DeviceObject OK, claiming resources....\nResource reporting problem C0000182"))
        << text;
}

TEST_F(ZarnDriver, UnloadRemovesEverythingAndAReloadCreatesTheSameNames)
{
    const std::vector<std::string> names = {"\\DosDevices\\zarn0 -> \\Device\\zarn0",
                                            "\\DosDevices\\zarn1 -> \\Device\\zarn1"};
    ASSERT_EQ(BootMachine(Machine({Board(2), Board(5, {.base = 0x400})})), STATUS_SUCCESS);
    EXPECT_EQ(AliasNames(), names);
    // Each board keeps its own claim, in its device's list.
    EXPECT_EQ(ntsim::kernel::Claims(),
              WithSystemBoard({{"\\Driver\\Zarn", CmResourceTypePort, 0x300, 16, "\\Device\\zarn0"},
                               {"\\Driver\\Zarn", CmResourceTypePort, 0x400, 16, "\\Device\\zarn1"}}));
    TakeDebugOutput();
    ntsim::kernel::Leftovers left = ntsim::kernel::Shutdown();
    EXPECT_TRUE(left.Empty()) << Lines(left.Describe());
    EXPECT_EQ(ntsim::kernel::DebugOutput(), "ZarnUnload()\nExiting ZarnUnload()\n");

    ASSERT_EQ(BootMachine(Machine({Board(2), Board(5, {.base = 0x400})})), STATUS_SUCCESS);
    EXPECT_EQ(AliasNames(), names);
    uint64_t second = OpenBoard(1);
    EXPECT_EQ(SlotOf(second), 6u);
}

TEST_F(ZarnDriver, ABoardWhoseAliasNameCannotBeSavedLeavesNothingBehind)
{
    MachineConfig config = Machine({Board(1), Board(3, {.base = 0x400})});
    config.faults = {{ntsim::Failable::ExAllocatePoolWithTag, 1}};
    ASSERT_EQ(BootMachine(config), STATUS_SUCCESS);
    std::string text = TakeDebugOutput();
    EXPECT_NE(text.find("ZarnCreateDevice() - created symbolic link with Status =        0\n"
                        "Exiting ZarnCreateDevice() with Status = c000009a\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(AliasNames(), (std::vector<std::string>{"\\DosDevices\\zarn1 -> \\Device\\zarn1"}));
    ntsim::kernel::Leftovers left = ntsim::kernel::Shutdown();
    EXPECT_TRUE(left.Empty()) << Lines(left.Describe());

    // The next load finds the first board's name free again.
    ASSERT_EQ(BootMachine(Machine({Board(1), Board(3, {.base = 0x400})})), STATUS_SUCCESS);
    EXPECT_EQ(SlotOf(OpenBoard(0)), 2u);
}

struct SetupFailure {
    ntsim::Failable operation;
    Translation translation;
    NTSTATUS status;
    const char *text;
};

TEST_F(ZarnDriver, ABoardWithoutAUsableBaseEndsTheLoadAndTouchesNoRegister)
{
    const SetupFailure cases[] = {
        {ntsim::Failable::HalTranslateBusAddress, Translation::Io, STATUS_DEVICE_CONFIGURATION_ERROR,
         "Address translation problem C0000182\n"},
        {ntsim::Failable::MmMapIoSpace, Translation::Memory, STATUS_INSUFFICIENT_RESOURCES, "Address mapping problem C000009A\n"},
    };
    for (const SetupFailure &c : cases) {
        SCOPED_TRACE(ntsim::FaultPlan::NameOf(c.operation));
        MachineConfig config = Machine({Board(0), Board(1, {.base = 0x400})}, c.translation);
        config.faults = {{c.operation, 2}};
        EXPECT_EQ(BootMachine(config), c.status);
        std::string text = TakeDebugOutput();
        EXPECT_TRUE(text.ends_with(c.text)) << text;
        // The first board got its control word; the second, whose base failed, got none.
        size_t first = text.find("Entering ZarnInitBoard");
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("Entering ZarnInitBoard", first + 1), std::string::npos) << text;
        ntsim::kernel::Leftovers left = ntsim::kernel::Shutdown();
        EXPECT_TRUE(left.Empty()) << Lines(left.Describe());
    }
}

// Fails each failable operation of a load in turn, every call of it, and proves that nothing
// of the driver remains, whatever the load's result.
TEST_F(ZarnDriver, FailingAnyCallOfALoadLeavesNothingBehind)
{
    for (Translation translation : {Translation::Io, Translation::Memory}) {
        MachineConfig config = Machine({Board(0), OtherAdapter(1, 0x1234), Board(3, {.base = 0x400})}, translation);
        ASSERT_EQ(BootMachine(config), STATUS_SUCCESS);
        std::map<ntsim::Failable, unsigned> calls = ntsim::FaultPlan::Instance().AllCalls();
        ASSERT_TRUE(ntsim::kernel::Shutdown().Empty());
        ASSERT_GE(calls.size(), 6u);

        for (const auto &[operation, count] : calls) {
            for (unsigned n = 1; n <= count; ++n) {
                SCOPED_TRACE(std::string(ntsim::FaultPlan::NameOf(operation)) + " call " + std::to_string(n));
                MachineConfig failing = config;
                failing.faults = {{operation, n}};
                ntsim::kernel::BootResult result = ntsim::kernel::Boot(failing);
                EXPECT_TRUE(result.leftBehind.Empty()) << Lines(result.leftBehind.Describe());
                if (!NT_SUCCESS(result.status)) {
                    EXPECT_TRUE(ntsim::kernel::Devices().empty());
                }
                ntsim::kernel::Leftovers left = ntsim::kernel::Shutdown();
                EXPECT_TRUE(left.Empty()) << Lines(left.Describe());
            }
        }
    }
}

// A reset ends the rooms of the process in its exit order: the fault plan is disarmed before the
// kernel shuts down, so that a fault armed for a call of the drivers' unload leaves no unload
// half done, and the case after it finds the kernel down and no machine.
TEST_F(ZarnDriver, AResetDisarmsTheFaultsBeforeTheDriversUnload)
{
    ASSERT_EQ(BootMachine(MachineConfig::Default()), STATUS_SUCCESS);
    ntsim::FaultPlan &plan = ntsim::FaultPlan::Instance();
    for (ntsim::Failable unloadCall : {ntsim::Failable::IoDeleteSymbolicLink, ntsim::Failable::IoReportResourceUsage})
        plan.Arm(unloadCall, plan.Calls(unloadCall) + 1);
    EXPECT_EQ(ntsim::process::Reset(), std::vector<std::string>{});
    EXPECT_FALSE(ntsim::kernel::Booted());
    EXPECT_EQ(ntsim::CurrentMachine(), nullptr);
}

TEST(ZarnLazyBoot, TheFirstOpenBootsTheDefaultMachine)
{
    unsetenv("NTSIM_MACHINE");
    uint64_t handle = 0;
    ASSERT_EQ(NtSimOpenFile("\\DosDevices\\Zarn0", GENERIC_READ | GENERIC_WRITE, &handle), STATUS_SUCCESS);
    EXPECT_TRUE(ntsim::kernel::Booted());
    EXPECT_EQ(SlotOf(handle), 1u);
    uint64_t missing = 0;
    EXPECT_EQ(NtSimOpenFile("\\DosDevices\\Zarn1", GENERIC_READ, &missing), STATUS_OBJECT_NAME_NOT_FOUND);
    NtSimClose(handle);
    ntsim::kernel::Leftovers left = ntsim::kernel::Shutdown();
    EXPECT_TRUE(left.Empty()) << Lines(left.Describe());
}

} // namespace

namespace {

TEST(ZarnLazyBoot, FaultsArmedBeforeTheFirstOpenHoldForItsLoad)
{
    unsetenv("NTSIM_MACHINE");
    ntsim::FaultPlan::Instance().Reset();
    ntsim::FaultPlan::Instance().Arm(ntsim::Failable::IoCreateDevice, 1);
    uint64_t handle = 0;
    EXPECT_EQ(NtSimOpenFile("\\DosDevices\\Zarn0", GENERIC_READ, &handle), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_TRUE(ntsim::kernel::Booted());
    ntsim::kernel::Leftovers left = ntsim::kernel::Shutdown();
    EXPECT_TRUE(left.Empty()) << Lines(left.Describe());
}

TEST(ZarnLazyBoot, TheMachineFilesFaultsAreArmed)
{
    std::string path = testing::TempDir() + "lazy_faults_" + std::to_string(getpid()) + ".toml";
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("[[slot]]\nnumber = 3\nadapter = 0x6028\npos = [0x51, 0x03, 0, 0]\n"
          "[faults]\nIoCreateSymbolicLink = 1\n", file);
    fclose(file);
    setenv("NTSIM_MACHINE", path.c_str(), 1);
    uint64_t handle = 0;
    EXPECT_EQ(NtSimOpenFile("\\DosDevices\\Zarn0", GENERIC_READ, &handle), STATUS_OBJECT_NAME_NOT_FOUND);
    unsetenv("NTSIM_MACHINE");
    remove(path.c_str());
    EXPECT_NE(ntsim::kernel::DebugOutput().find("created symbolic link with Status = c000009a"), std::string::npos);
    ntsim::kernel::Leftovers left = ntsim::kernel::Shutdown();
    EXPECT_TRUE(left.Empty()) << Lines(left.Describe());
}

void OpenBoardZeroAndExit()
{
    setenv("NTSIM_DBGLOG", "-", 1);
    uint64_t handle = 0;
    if (NtSimOpenFile("\\DosDevices\\Zarn0", GENERIC_READ, &handle) != STATUS_SUCCESS)
        exit(3);
    exit(0);
}

TEST(ZarnLazyBoot, ProcessExitClosesWhatIsOpenAndRunsTheUnloadRoutine)
{
    unsetenv("NTSIM_MACHINE");
    EXPECT_EXIT(OpenBoardZeroAndExit(), ::testing::ExitedWithCode(0),
                "IRP_MJ_CLOSE\nExiting ZarnDispatch\\(\\) with Status =        0\n"
                "ZarnUnload\\(\\)\nExiting ZarnUnload\\(\\)\n$");
}

} // namespace
