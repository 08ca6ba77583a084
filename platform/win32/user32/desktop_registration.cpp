// The desktop part's calls, given to libuser32.so as the part is loaded. The part's own Win32
// functions are local to it (user32_desktop.map): its calls between them, and the addresses
// below, stay inside it.
#include "desktop_calls.h"

#include "message_box_dialog.h"

namespace ntsim::user {
namespace {

#define USER32_DESKTOP_CALL_ENTRY(result, name, parameters, arguments) &::name,
const DesktopCalls kDesktopCalls{
    sizeof(DesktopCalls),
    USER32_DESKTOP_CALLS(USER32_DESKTOP_CALL_ENTRY) &ShowMessageBoxOnDesktop,
};
#undef USER32_DESKTOP_CALL_ENTRY

[[gnu::constructor]] void RegisterWithUser32()
{
    RegisterDesktopCalls(&kDesktopCalls);
}

} // namespace
} // namespace ntsim::user
