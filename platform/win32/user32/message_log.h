// NTSIM_MSGLOG: every message box appended to a log as "title<TAB>text<LF>".
#pragma once

#include <string>

namespace ntsim::user {

void AppendToMessageLog(const std::string &title, const std::string &text);

} // namespace ntsim::user
