// The buffered transfer of a device control: one system buffer of max(input, output) bytes that
// holds the caller's input on entry, and on success the first n bytes copied back.
#pragma once

#include <ntdef.h>

#include <ntsim/kernel.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ntsim::kernel::detail {

class SystemBuffer {
public:
    // Copies the input in and zero-fills the rest, so that nothing stale reaches the caller.
    // STATUS_INSUFFICIENT_RESOURCES when a large buffer cannot be had, STATUS_ACCESS_VIOLATION
    // when the input is the caller's and not its memory.
    NTSTATUS Prepare(const void *input, uint32_t inputLength, uint32_t outputLength, BufferOwner owner);

    // Null when both lengths are 0, as the driver then has no buffer at all.
    void *Data() { return data_; }

    // Copies the first n = min(information, outputLength) bytes to the caller and sets `count`
    // to n. False, with `count` 0, when the output is the caller's and not its memory.
    bool CopyBack(void *output, uint32_t outputLength, uintptr_t information, BufferOwner owner,
                  uint32_t &count) const;

private:
    // Requests of this system carry a few bytes: keep those off the heap.
    static constexpr size_t kSmallSize = 256;
    alignas(16) unsigned char small_[kSmallSize];
    std::unique_ptr<unsigned char[]> large_;
    unsigned char *data_ = nullptr;
};

} // namespace ntsim::kernel::detail
