// Where a log of the platform goes when a setting names it (NTSIM_DBGLOG, NTSIM_MSGLOG): a file,
// appended to; a FIFO that a reader holds open; or standard error for "-".
//
// A log is data, and the program it serves comes first: opening never waits (a FIFO with no
// reader is refused), a reader that goes away never kills the program (no SIGPIPE), the log never
// takes descriptors 0 to 2, and each write carries whole lines appended at the end, so that
// processes sharing a file never split each other's lines. The first failure to write is said
// once on standard error; closing says how many texts could not be written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ntsim {

class LogSink {
public:
    // `setting` is the variable's name and `where` its value; `texts` names what is written, for
    // the closing count ("debug texts"). Null with `error` set to one line, e.g.
    // "ntsim: NTSIM_DBGLOG: cannot open /tmp for appending: Is a directory".
    static std::unique_ptr<LogSink> Open(const std::string &setting, const std::string &where,
                                         const std::string &texts, std::string &error);
    ~LogSink(); // writes what is left, says what was lost, closes
    LogSink(const LogSink &) = delete;
    LogSink &operator=(const LogSink &) = delete;

    // Takes `text`, `count` texts of the log, and writes every whole line it holds. A line is
    // kept until its end comes, unless it grows past kLongestLine. Callers take turns.
    void Append(std::string_view text, uint64_t count);
    // Writes all it holds, a last line without its end as well.
    void Flush();
    // In a child process made by fork: what the parent still held is the parent's to write.
    void ForgetHeld();

    uint64_t Lost() const { return lost_; }
    const std::string &Name() const { return name_; } // the path, or "standard error"

    static constexpr size_t kLongestLine = 64 * 1024;

private:
    LogSink(std::string setting, std::string name, std::string texts, int fd, bool owned, bool regular);
    void WriteLines(std::string_view lines, uint64_t count);
    bool WriteAll(std::string_view bytes);
    void Failed(int error, uint64_t count);

    std::string setting_;
    std::string name_;
    std::string texts_;
    int fd_;
    bool owned_;
    bool regular_; // a regular file: no SIGPIPE, and any whole-line write is appended whole
    std::string held_; // the start of a line whose end has not come
    uint64_t heldTexts_ = 0;
    uint64_t lost_ = 0;
    bool failureSaid_ = false;
};

} // namespace ntsim
