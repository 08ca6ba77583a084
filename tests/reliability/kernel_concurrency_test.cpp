// Eight threads straight through the kernel's system calls.
#include "concurrency_fixture.h"

#include <zarnioctl.h>

namespace {

struct MachineUnderTest {
    unsigned boards;
    ntsim::Translation translation;
    const char *name;
};
void PrintTo(const MachineUnderTest &machine, std::ostream *out)
{
    *out << machine.name;
}

// Straight through the kernel: even threads share one handle of each board, odd ones open
// their own.
class KernelRequests : public ConcurrentRequests, public ::testing::WithParamInterface<MachineUnderTest> {
protected:
    ntsim::Translation Translation() const override { return GetParam().translation; }
};

TEST_P(KernelRequests, EndInAStateThatSomeOrderGives)
{
    const unsigned boards = GetParam().boards;
    uint64_t shared[2] = {};
    for (unsigned board = 0; board < boards; ++board)
        ASSERT_EQ(NtSimOpenFile(("\\DosDevices\\Zarn" + std::to_string(board)).c_str(), kReadWrite, &shared[board]),
                  STATUS_SUCCESS);
    std::vector<std::array<uint64_t, 2>> own(kThreads);
    for (int t = 1; t < kThreads; t += 2)
        for (unsigned board = 0; board < boards; ++board)
            ASSERT_EQ(NtSimOpenFile(("\\DosDevices\\zarn" + std::to_string(board)).c_str(), kReadWrite, &own[t][board]),
                      STATUS_SUCCESS);

    std::atomic<int> failures{0};
    auto plans = RunThreads(boards, [&](int t, Request &request) {
        uint64_t handle = t % 2 == 0 ? shared[request.board] : own[t][request.board];
        uint8_t buffer[2] = {request.port, request.value};
        uint32_t returned = 0;
        uint32_t code = request.op == Op::Read    ? IOCTL_ZARN_READ_DIGITAL_PORT
                        : request.op == Op::Write ? IOCTL_ZARN_WRITE_DIGITAL_PORT
                                                  : IOCTL_ZARN_SET_DIRECTION;
        const uint8_t *input = request.op == Op::SetDirection ? &buffer[1] : buffer;
        uint32_t inputLength = request.op == Op::SetDirection ? 1 : 2;
        uint32_t outputLength = request.op == Op::Read ? 2 : 0;
        NTSTATUS status = NtSimDeviceIoControlFile(handle, code, input, inputLength,
                                                   outputLength ? buffer : nullptr, outputLength, &returned);
        if (status != STATUS_SUCCESS || returned != outputLength)
            ++failures;
    });
    EXPECT_EQ(failures, 0);
    ExpectOrderedOutcome(plans, boards, false);

    size_t opens = boards * (1 + kThreads / 2);
    for (unsigned board = 0; board < boards; ++board) {
        EXPECT_EQ(NtSimClose(shared[board]), STATUS_SUCCESS);
        for (int t = 1; t < kThreads; t += 2)
            EXPECT_EQ(NtSimClose(own[t][board]), STATUS_SUCCESS);
    }
    ExpectDebugOutput(kThreads * kRequestsPerThread + 2 * opens);
}

INSTANTIATE_TEST_SUITE_P(Boards, KernelRequests,
                         ::testing::Values(MachineUnderTest{1, ntsim::Translation::Io, "OneBoard"},
                                           MachineUnderTest{2, ntsim::Translation::Io, "TwoBoards"},
                                           MachineUnderTest{2, ntsim::Translation::Memory, "TwoBoardsMappedIntoMemory"}),
                         [](const auto &info) { return info.param.name; });

} // namespace
