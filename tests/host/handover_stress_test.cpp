// More programs than processors on one host, each reading the board's three ports in turn as fast
// as it can: every reply is its own request's (the port it asked for), however the host's threads
// and the programs hand the processors over to each other, round after round.
#include "ntsim_host_fixture.h"

#include <thread>

namespace {

constexpr int kRounds = 10;
constexpr int kReadsOfEachPort = 3000;

TEST_F(NtsimHost, EveryReplyIsForItsOwnRequestWithMoreProgramsThanProcessors)
{
    const fs::path machine = dir_ / "machine.toml";
    std::ofstream(machine) << "[[slot]]\nnumber = 0\npos = [0x51, 0x03, 0x00, 0x00]\n"
                              "lines = { A = 0x11, B = 0x22, C = 0x33 }\n";
    const int programs = 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) + 2;
    int faults = 0;
    for (int round = 0; round < kRounds; ++round) {
        Process &host = Start({NTSIM_PROGRAM, "up", "--socket", socket_}, "host" + std::to_string(round),
                              {{"NTSIM_MACHINE", machine.string()}});
        ASSERT_EQ(host.Line(), "NTSIM_HOST=" + socket_) << Errors("host" + std::to_string(round));
        std::vector<Process *> clients;
        for (int program = 0; program < programs; ++program)
            clients.push_back(&Client({"open", "0", "ports", std::to_string(kReadsOfEachPort), "0x11", "0x22", "0x33"},
                                      "client" + std::to_string(program)));
        for (int program = 0; program < programs; ++program) {
            const std::string output = clients[program]->RestOfOutput(std::chrono::seconds(120));
            const int status = clients[program]->Wait(std::chrono::seconds(10));
            if (status != 0 || output.find("ports checked\n") == std::string::npos) {
                ++faults;
                ADD_FAILURE() << "round " << round << ", program " << program << " ended with " << status << ": "
                              << output << Errors("client" + std::to_string(program));
            }
        }
        host.Signal(SIGTERM);
        EXPECT_EQ(host.Wait(std::chrono::seconds(20)), 0) << Errors("host" + std::to_string(round));
        processes_.clear();
    }
    printf("%d rounds of %d programs, %d reads each: %d faults\n", kRounds, programs, 3 * kReadsOfEachPort, faults);
}

} // namespace
