#include "buffered_transfer.h"

#include <new>

namespace ntsim::kernel::detail {

unsigned char *SystemBuffer::Large(size_t size)
{
    large_.reset(new (std::nothrow) unsigned char[size]);
    return large_.get();
}

} // namespace ntsim::kernel::detail
