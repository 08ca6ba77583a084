// The buffered transfer of a device control: one system buffer of max(input, output) bytes that
// holds the caller's input on entry, and on success the first n bytes copied back. Every request
// of this system passes here with a few bytes: that path is inline and calls nothing (the bench's
// "Zarn_ReadDigitalPort round trip").
#pragma once

#include <ntdef.h>

#include <ntsim/kernel.h>
#include <ntsim/transfer_method.h>
#include <ntsim/probe.h>
#include <ntsim/scratch_space.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace ntsim::kernel::detail {

class SystemBuffer {
public:
    // Copies the input in and zero-fills the rest, so that nothing stale reaches the caller. A
    // caller's input is read through the probes, with `stack` the caller's live stack.
    // STATUS_INSUFFICIENT_RESOURCES when a large buffer cannot be had, STATUS_ACCESS_VIOLATION
    // when the input is the caller's and not its memory.
    NTSTATUS Prepare(const void *input, uint32_t inputLength, uint32_t outputLength, BufferOwner owner,
                     const probe::LiveStack &stack)
    {
        const uint32_t size = std::max(inputLength, outputLength);
        if (size == 0) {
            data_ = nullptr;
            return STATUS_SUCCESS;
        }
        data_ = space_.Take(size);
        if (data_ == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        if (inputLength > 0) {
            if (owner == BufferOwner::Kernel)
                probe::CopyBytes(data_, input, inputLength);
            else if (!stack.Read(data_, input, inputLength))
                return STATUS_ACCESS_VIOLATION;
        }
        if (size > inputLength)
            memset(data_ + inputLength, 0, size - inputLength);
        return STATUS_SUCCESS;
    }

    // Null when both lengths are 0, as the driver then has no buffer at all.
    void *Data() { return data_; }

    // Copies the bytes returned (ntsim/transfer_method.h) to the caller and sets `count` to their
    // number. False, with `count` 0, when the output is the caller's and not its memory.
    bool CopyBack(void *output, uint32_t outputLength, NTSTATUS status, uintptr_t information, BufferOwner owner,
                  const probe::LiveStack &stack, uint32_t &count) const
    {
        count = BytesReturned(status, information, outputLength);
        if (count == 0)
            return true;
        if (owner == BufferOwner::Kernel) {
            probe::CopyBytes(output, data_, count);
            return true;
        }
        if (stack.Write(output, data_, count))
            return true;
        count = 0;
        return false;
    }

private:
    ScratchSpace<1> space_;
    unsigned char *data_ = nullptr;
};

} // namespace ntsim::kernel::detail
