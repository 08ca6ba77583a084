// Top-level windows that another client of the window system destroys.
#pragma once

namespace ntsim::user {

// From now on a top-level window destroyed from outside goes as DestroyWindow makes it go; a
// modal dialog ends with IDCANCEL. Nothing on a platform other than X11.
void WatchForOutsideDestruction();

} // namespace ntsim::user
