// Eight threads through the library's calls.
#include "concurrency_fixture.h"

#include <Zarn.h>

#include <ntsim/msgbox.h>

namespace {

// Through the library. Its callers make one call at a time where a call changes the board
// table: a direction change holds the callers' lock alone, reads and writes share it, so the
// permission test of a write and the write itself see no direction change between them.
class LibraryRequests : public ConcurrentRequests, public ::testing::WithParamInterface<unsigned> {};

TEST_P(LibraryRequests, EndInAStateThatSomeOrderGivesAndWriteOnlyOutputs)
{
    const unsigned boards = GetParam();
    std::mutex boxLock;
    std::map<std::string, int> boxes;
    ntsim::MessageBoxHandler previous = ntsim::SetMessageBoxHandler([&](const ntsim::MessageBoxCall &call) {
        std::lock_guard guard(boxLock);
        ++boxes[call.title + ": " + call.text];
        return IDOK;
    });
    HANDLE handles[2] = {};
    for (unsigned board = 0; board < boards; ++board) {
        handles[board] = Zarn_OpenBoard(static_cast<int>(board));
        ASSERT_NE(handles[board], INVALID_HANDLE_VALUE);
    }

    std::shared_mutex callers;
    std::atomic<int> failures{0};
    std::atomic<int> refused{0};
    auto plans = RunThreads(boards, [&](int, Request &request) {
        HANDLE handle = handles[request.board];
        switch (request.op) {
        case Op::Read:
            Zarn_ReadDigitalPort(handle, request.port);
            break;
        case Op::Write: {
            std::shared_lock guard(callers);
            request.reached = Zarn_WriteDigitalPort(handle, request.port, request.value) != 0;
            refused += !request.reached;
            break;
        }
        case Op::SetDirection: {
            std::unique_lock guard(callers);
            if (!Zarn_SetDirection(handle, request.value))
                ++failures;
            break;
        }
        }
    });
    ntsim::SetMessageBoxHandler(std::move(previous));
    EXPECT_EQ(failures, 0);
    // A refused write is the one failure there is, and each shows its box.
    std::map<std::string, int> expectedBoxes;
    if (refused > 0)
        expectedBoxes["Zarn_WriteDigitalPort(): Error, port is an input."] = refused;
    EXPECT_EQ(boxes, expectedBoxes);
    ExpectOrderedOutcome(plans, boards, true);

    size_t reached = 0;
    for (const auto &plan : plans)
        for (const Request &request : plan)
            reached += request.reached;
    for (unsigned board = 0; board < boards; ++board) {
        ASSERT_NE(Zarn_CloseBoard(handles[board]), 0);
    }
    // Each open also asks for the board's description.
    ExpectDebugOutput(reached + boards * 3);
}

INSTANTIATE_TEST_SUITE_P(Boards, LibraryRequests, ::testing::Values(1u, 2u),
                         [](const auto &info) { return info.param == 1 ? "OneBoard" : "TwoBoards"; });

} // namespace
