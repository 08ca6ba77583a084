// A bound on how deep a TOML text can nest tables, checked before the text is parsed.
//
// Every dot outside strings and comments can open one more table level (dotted keys, table
// headers), and the parser builds and destroys those levels recursively: a text of nothing but
// dots would use up the stack. A machine file needs hardly any.
#pragma once

#include <optional>
#include <string_view>

namespace ntsim {

// The line (1 = the first) on which the text passes `maxDots` dots outside strings and
// comments, or nothing when it stays within the bound.
std::optional<unsigned> LineBeyondDotLimit(std::string_view text, unsigned maxDots);

} // namespace ntsim
