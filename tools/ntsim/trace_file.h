// Where `ntsim record` writes its trace: a file, or standard output for `-`. The target is
// opened and tried before anything is recorded, so that one that cannot take the trace is said at
// once; only a file that the command made itself is removed when the recording fails.
#pragma once

#include <string>
#include <string_view>

namespace ntsim::tool {

class TraceFile {
public:
    TraceFile() = default;
    ~TraceFile();
    TraceFile(const TraceFile &) = delete;
    TraceFile &operator=(const TraceFile &) = delete;

    // Opens `name` ("-": standard output) for writing; a regular file that was there is emptied
    // at the first write, and a FIFO that nobody reads is refused rather than waited for. False,
    // with `why` set.
    bool Open(const std::string &name, std::string &why);
    // Writes all of `bytes`; false, with `why` set, when the target does not take them.
    bool Write(std::string_view bytes, std::string &why);
    // Closes the target; false, with `why` set, when what was written did not all get there.
    bool Close(std::string &why);
    // Closes the target and removes it if this command made it.
    void Discard();

    bool IsStandardOutput() const { return name_ == "-"; }

private:
    std::string name_;
    int fd_ = -1;
    bool created_ = false;
    bool truncate_ = false; // a regular file that was there, emptied at the first write
};

} // namespace ntsim::tool
