#include "buffered_transfer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ntsim::kernel::detail {

bool SystemBuffer::Prepare(const void *input, uint32_t inputLength, uint32_t outputLength)
{
    size_t size = std::max(inputLength, outputLength);
    if (size == 0) {
        data_ = nullptr;
        return true;
    }
    if (size <= kSmallSize) {
        data_ = small_;
    } else {
        large_.reset(new (std::nothrow) unsigned char[size]);
        if (!large_)
            return false;
        data_ = large_.get();
    }
    if (inputLength > 0)
        memcpy(data_, input, inputLength);
    memset(data_ + inputLength, 0, size - inputLength);
    return true;
}

uint32_t SystemBuffer::CopyBack(void *output, uint32_t outputLength, uintptr_t information) const
{
    uint32_t count = static_cast<uint32_t>(std::min<uintptr_t>(information, outputLength));
    if (count > 0)
        memcpy(output, data_, count);
    return count;
}

} // namespace ntsim::kernel::detail
