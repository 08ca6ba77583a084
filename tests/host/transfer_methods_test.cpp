// Device controls of each transfer method, hosted and embedded: a direct method's driver finds
// the caller's output as it was and whatever it changes there reaches the caller, and
// METHOD_NEITHER is refused where the caller's pointers would mean nothing.
#include "host_fixture.h"
#include "transfer_methods.h"
#include "turn_ioctl.h"

#include <echo_ioctl.h>

namespace {

class InProcessDriversHost : public InProcessHost {
    std::vector<std::string> Drivers() override { return {ECHO_DRIVER, TURN_DRIVER}; }
};

// The same controls, made by this process on the kernel that it hosts and by a client of that
// host. The output is six bytes of 0xaa between two more: the echo driver copies the input to
// it, the turn driver turns over each bit that it finds there and returns 1 byte.
TEST_F(InProcessDriversHost, EachTransferMethodHostedAsEmbedded)
{
    constexpr const char *kEcho = "\\\\.\\Echo";
    constexpr const char *kTurn = "\\\\.\\Turn";
    constexpr const char *kRefused = "error 1 0 aaaaaaaaaaaaaaaa"; // ERROR_INVALID_FUNCTION
    struct Case {
        const char *name;
        const char *path;
        DWORD code;
        bool withInput;
        std::string embedded;
        std::string hosted; // empty: as embedded
    };
    const Case cases[] = {
        {"echo, in direct", kEcho, IOCTL_ECHO_DIRECT, true, "ok 4 aa01020304aaaaaa", ""},
        {"echo, out direct", kEcho, IOCTL_ECHO_OUT_DIRECT, true, "ok 4 aa01020304aaaaaa", ""},
        {"echo, in direct, nothing written", kEcho, IOCTL_ECHO_DIRECT, false, "ok 0 aaaaaaaaaaaaaaaa", ""},
        {"echo, neither", kEcho, IOCTL_ECHO_NEITHER, true, "ok 4 aa01020304aaaaaa", kRefused},
        {"turn, in direct", kTurn, IOCTL_TURN_IN_DIRECT, false, "ok 1 aa555555555555aa", ""},
        {"turn, out direct", kTurn, IOCTL_TURN_OUT_DIRECT, true, "ok 1 aa555555555555aa", ""},
        {"turn, neither", kTurn, IOCTL_TURN_NEITHER, false, "ok 1 aa555555555555aa", kRefused},
    };
    std::vector<std::string> steps;
    for (const Case &c : cases) {
        steps.insert(steps.end(), {"method", c.path, std::to_string(c.code)});
        if (!c.withInput)
            steps.push_back("no-input");
    }
    Process &client = Client(steps);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TransferMethodCall(c.path, c.code, c.withInput), c.embedded);
        EXPECT_EQ(client.Line(), "method " + (c.hosted.empty() ? c.embedded : c.hosted));
    }
    EXPECT_EQ(client.Wait(), 0) << ClientErrors();
}

} // namespace
