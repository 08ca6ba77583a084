// A test with a host of `ntsim up` of its own, on the socket of its scratch folder: the host is
// started by StartHost, and at the end it is stopped (an exit status of 0 expected).
#pragma once

#include "tool_runs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class UpHostTest : public ScratchFolderTest {
protected:
    // `ntsim up` with `environment` and `options`, once it says that it is ready. A caller that
    // goes on after it wraps it in ASSERT_NO_FATAL_FAILURE.
    void StartHost(const ntsim::test::Environment &environment = {}, const std::vector<std::string> &options = {})
    {
        host_ = std::make_unique<ntsim::test::UpHost>(NTSIM_PROGRAM, dir_, environment, options);
        ASSERT_EQ(host_->ReadyLine(), "NTSIM_HOST=" + host_->Socket()) << host_->Errors();
    }

    void TearDown() override
    {
        if (host_) {
            EXPECT_EQ(host_->Stop().status, 0) << host_->Errors();
        }
        host_.reset();
    }

    std::unique_ptr<ntsim::test::UpHost> host_;
};
