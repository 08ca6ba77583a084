#include "nesting_guard.h"

namespace ntsim {
namespace {

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return text_[pos_]; }
    bool StartsWith(std::string_view token) const { return text_.substr(pos_).starts_with(token); }
    unsigned Line() const { return line_; }

    void Advance(size_t count = 1)
    {
        for (; count > 0 && !AtEnd(); --count) {
            if (text_[pos_] == '\n')
                ++line_;
            ++pos_;
        }
    }

    // Skips to just past `close`; with `escapes`, a backslash takes the next character along.
    // A single-line string ends at the end of its line even when unterminated.
    void SkipString(std::string_view close, bool escapes, bool multiLine)
    {
        while (!AtEnd()) {
            if (StartsWith(close)) {
                Advance(close.size());
                return;
            }
            if (!multiLine && Peek() == '\n')
                return;
            if (escapes && Peek() == '\\')
                Advance();
            Advance();
        }
    }

    void SkipComment()
    {
        while (!AtEnd() && Peek() != '\n')
            Advance();
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
    unsigned line_ = 1;
};

} // namespace

std::optional<unsigned> LineBeyondDotLimit(std::string_view text, unsigned maxDots)
{
    Scanner scanner(text);
    unsigned dots = 0;
    while (!scanner.AtEnd()) {
        if (scanner.StartsWith("\"\"\"")) {
            scanner.Advance(3);
            scanner.SkipString("\"\"\"", true, true);
        } else if (scanner.StartsWith("'''")) {
            scanner.Advance(3);
            scanner.SkipString("'''", false, true);
        } else if (scanner.Peek() == '"') {
            scanner.Advance();
            scanner.SkipString("\"", true, false);
        } else if (scanner.Peek() == '\'') {
            scanner.Advance();
            scanner.SkipString("'", false, false);
        } else if (scanner.Peek() == '#') {
            scanner.SkipComment();
        } else {
            if (scanner.Peek() == '.' && ++dots > maxDots)
                return scanner.Line();
            scanner.Advance();
        }
    }
    return std::nullopt;
}

} // namespace ntsim
