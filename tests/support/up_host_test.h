// A test with a host of `ntsim up` of its own, in a scratch folder of its own: the host is
// started by StartHost, and at the end it is stopped (an exit status of 0 expected) and the
// folder removed.
#pragma once

#include "tool_runs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class UpHostTest : public ::testing::Test {
protected:
    // `ntsim up` with `environment` and `options`, once it says that it is ready. A caller that
    // goes on after it wraps it in ASSERT_NO_FATAL_FAILURE.
    void StartHost(const ntsim::test::Environment &environment = {}, const std::vector<std::string> &options = {})
    {
        dir_ = ScratchFolder();
        host_ = std::make_unique<ntsim::test::UpHost>(NTSIM_PROGRAM, dir_, environment, options);
        socket_ = host_->Socket();
        ASSERT_EQ(host_->ReadyLine(), "NTSIM_HOST=" + socket_) << host_->Errors();
    }

    void TearDown() override
    {
        if (host_) {
            EXPECT_EQ(host_->Stop().status, 0) << host_->Errors();
        }
        host_.reset();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    fs::path dir_;
    std::unique_ptr<ntsim::test::UpHost> host_;
    std::string socket_;
};
