// This program's windows offered to the host that NTSIM_HOST names, so that `ntsim ui` reaches
// them: a connection of their own, opened with the first window, on which the host's requests
// come and are served on the GUI thread.
#pragma once

namespace ntsim::user {

// Opens the connection once, when the program runs on a host and shows windows; nothing
// otherwise. A host that cannot be reached is said once on standard error.
void OfferWindowsToHost();

// Whether the host reaches this program's windows.
bool WindowsOfferedToHost();

} // namespace ntsim::user
