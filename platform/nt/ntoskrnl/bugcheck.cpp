#include "bugcheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace ntsim::kernel::detail {

void BugCheck(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    fputs("ntsim: ", stderr);
    vfprintf(stderr, format, arguments);
    fputc('\n', stderr);
    va_end(arguments);
    abort();
}

} // namespace ntsim::kernel::detail
