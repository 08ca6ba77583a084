// The Win32 calls of the desktop part, as libuser32.so exports them: each passes its call on.
#include "desktop_part.h"

#define USER32_FORWARD(result, name, parameters, arguments)                                         \
    extern "C" result WINAPI name parameters { return ntsim::user::Desktop().name arguments; }
USER32_DESKTOP_CALLS(USER32_FORWARD)
#undef USER32_FORWARD
