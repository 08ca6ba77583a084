// NTSIM_MSGLOG: every message box appended to a log as "title<TAB>text<LF>".
#pragma once

#include <string>

namespace ntsim::user {

void AppendToMessageLog(const std::string &title, const std::string &text);

// At exit (in the process's order) the log is closed, and says what it could not write.
void CloseMessageLog();

} // namespace ntsim::user
