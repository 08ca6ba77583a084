// A host served from the test's own process, so that a test sees the kernel's state (its open
// files, its debug output) while client programs come and go.
#pragma once

#include "processes.h"

#include <ntsim/host_server.h>
#include <ntsim/kernel.h>
#include <ntsim/machine.h>

#include <memory>
#include <thread>

class InProcessHost : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        ntsim::kernel::Shutdown();
        ASSERT_EQ(ntsim::kernel::Boot(Machine(), Drivers()).status, STATUS_SUCCESS);
        server_ = std::make_unique<ntsim::host::Server>();
        std::string error;
        ASSERT_EQ(server_->Bind(socket_, error), ntsim::host::Server::BindResult::Bound) << error;
        serving_ = std::thread([this] { server_->Serve(); });
    }

    virtual ntsim::MachineConfig Machine() { return ntsim::MachineConfig::Default(); }
    virtual std::vector<std::string> Drivers() { return {}; } // none: the machine's own

    void TearDown() override
    {
        clients_.clear();
        server_->RequestStop();
        serving_.join();
        server_->EndSessions();
        EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
        ntsim::kernel::Leftovers left = ntsim::kernel::Shutdown();
        EXPECT_TRUE(left.Empty());
        server_->ReportStopped(0, "");
        server_.reset();
    }

    // board_client with `steps`, a client of this host.
    Process &Client(const std::vector<std::string> &steps, const std::string &name = "client")
    {
        std::vector<std::string> argv = {BOARD_CLIENT};
        argv.insert(argv.end(), steps.begin(), steps.end());
        clients_.push_back(std::make_unique<Process>(argv, std::map<std::string, std::optional<std::string>>{
                                                               {"NTSIM_HOST", socket_}, {"NTSIM_DBGLOG", std::nullopt}},
                                                     dir_ / (name + ".err")));
        return *clients_.back();
    }

    std::string ClientErrors(const std::string &name = "client") { return ReadWholeFile(dir_ / (name + ".err")); }

    // Waits until the host serves `count` sessions; false when that does not happen in time.
    bool SessionsBecome(size_t count)
    {
        for (int tries = 0; tries < 2000; ++tries) {
            if (server_->Sessions() == count)
                return true;
            usleep(5000);
        }
        return false;
    }

    std::unique_ptr<ntsim::host::Server> server_;
    std::thread serving_;
    std::vector<std::unique_ptr<Process>> clients_;
};
