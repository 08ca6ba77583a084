// Runs Ambrel's test dialog modally inside a test, on a booted machine of the test's choice,
// with the library's message boxes recorded and the window timers on a virtual clock.
#pragma once

#include <ntsim/clock.h>
#include <ntsim/kernel.h>
#include <ntsim/machine.h>
#include <ntsim/msgbox.h>
#include <ntsim/process.h>
#include <ntsim/window_test.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Ambrel.h"
#include "BoardTestDlg.h"

extern CBoardTestApp theApp;

namespace ambrel::test {

inline const uint64_t kPortBase = 0x300; // where the machines of these tests put board 0

class DialogTest : public ::testing::Test {
protected:
    // Boots the machine of `machineFile`, or the default machine (board 0 at 0x300) when empty.
    void Boot(const std::string &machineFile = {})
    {
        ntsim::test::Desktop();
        ntsim::MachineConfig config = ntsim::MachineConfig::Default();
        if (!machineFile.empty()) {
            std::string error;
            auto loaded = ntsim::LoadMachineFile(machineFile, error);
            ASSERT_TRUE(loaded) << error;
            config = *loaded;
        }
        // A machine without a board fails the driver's load; the program must live with that.
        bool hasBoard = false;
        for (const ntsim::SlotConfig &slot : config.slots)
            hasBoard = hasBoard || slot.adapter == 0x6028;
        NTSTATUS status = ntsim::kernel::Boot(config).status;
        if (hasBoard) {
            ASSERT_EQ(status, STATUS_SUCCESS);
        }
    }

    void SetUp() override { Boot(); }
    void TearDown() override { ntsim::process::Reset(); }

    // Takes the machine down and boots another, for the tests that need one.
    void Reboot(const std::string &machineFile)
    {
        ntsim::kernel::Shutdown();
        Boot(machineFile);
    }

    // Runs the dialog modally; `script` runs inside its modal loop, and then Close is clicked
    // unless the script ends the dialog itself. Returns what DoModal returned.
    enum class Ending { CloseAfterScript, ScriptEndsDialog };
    INT_PTR RunDialog(const std::function<void(HWND dialog)> &script,
                      Ending ending = Ending::CloseAfterScript)
    {
        CBoardTestDlg dlg;
        theApp.m_pMainWnd = &dlg;
        ntsim::test::WhenModal([&](HWND dialog) {
            script(dialog);
            if (ending == Ending::CloseAfterScript)
                ntsim::test::ClickControl(dialog, IDOK);
        });
        INT_PTR result = dlg.DoModal();
        theApp.m_pMainWnd = NULL;
        return result;
    }

    // Starts recording the bus; every port access of the board from here on is kept.
    void RecordBus() { ntsim::CurrentMachine()->StartRecording(); }
    std::vector<ntsim::BusAccess> TakeBus() { return ntsim::CurrentMachine()->TakeRecord(); }

    ntsim::MessageBoxRecorder boxes_;
    ntsim::VirtualClock clock_;
};

// What a person sees of the dialog.
std::string StatusText(HWND dialog);
bool Checked(HWND dialog, int id);
bool Enabled(HWND dialog, int id);
// The picture that an LED button shows: 1 for the lit one, 0 for the unlit one, -1 otherwise.
int LedPicture(HWND dialog, int id);
// The 8 LEDs of a row as a byte, bit i = LED i lit; -1 when one shows neither picture.
int LedRow(HWND dialog, int firstId);

} // namespace ambrel::test

namespace ambrel::test {

// The board's port accesses among the bus cycles recorded: reads and writes at 0x300 + port.
struct PortAccess {
    bool write;
    unsigned port;
    uint8_t value;
    bool operator==(const PortAccess &) const = default;
};
inline void PrintTo(const PortAccess &access, std::ostream *out)
{
    *out << (access.write ? "write " : "read ") << "port " << access.port << " = 0x" << std::hex
         << int(access.value) << std::dec;
}
std::vector<PortAccess> PortAccesses(const std::vector<ntsim::BusAccess> &bus);
std::vector<PortAccess> Writes(const std::vector<ntsim::BusAccess> &bus);
size_t Reads(const std::vector<ntsim::BusAccess> &bus);

// The LED ids of bit 0 of each port.
inline const int kFirstLed[3] = {IDC_LED_A0, IDC_LED_B0, IDC_LED_C0};

} // namespace ambrel::test
