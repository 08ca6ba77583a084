#include "buffered_transfer.h"

#include <ntsim/probe.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace ntsim::kernel::detail {

NTSTATUS SystemBuffer::Prepare(const void *input, uint32_t inputLength, uint32_t outputLength,
                               BufferOwner owner)
{
    size_t size = std::max(inputLength, outputLength);
    if (size == 0) {
        data_ = nullptr;
        return STATUS_SUCCESS;
    }
    if (size <= kSmallSize) {
        data_ = small_;
    } else {
        large_.reset(new (std::nothrow) unsigned char[size]);
        if (!large_)
            return STATUS_INSUFFICIENT_RESOURCES;
        data_ = large_.get();
    }
    if (inputLength > 0) {
        if (owner == BufferOwner::Kernel)
            memcpy(data_, input, inputLength);
        else if (!NtSimProbeRead(data_, input, inputLength))
            return STATUS_ACCESS_VIOLATION;
    }
    if (size > inputLength)
        memset(data_ + inputLength, 0, size - inputLength);
    return STATUS_SUCCESS;
}

bool SystemBuffer::CopyBack(void *output, uint32_t outputLength, uintptr_t information, BufferOwner owner,
                            uint32_t &count) const
{
    count = static_cast<uint32_t>(std::min<uintptr_t>(information, outputLength));
    if (count == 0)
        return true;
    if (owner == BufferOwner::Kernel) {
        memcpy(output, data_, count);
        return true;
    }
    if (NtSimProbeWrite(output, data_, count))
        return true;
    count = 0;
    return false;
}

} // namespace ntsim::kernel::detail
