#include "injected_failure.h"

#include "status_to_error.h"

#include <ntdef.h>

namespace ntsim::kernel32 {

bool FailInjected()
{
    FailWithStatus(STATUS_INSUFFICIENT_RESOURCES);
    return true;
}

} // namespace ntsim::kernel32
