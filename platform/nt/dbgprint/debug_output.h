// The kernel's debug output: what DbgPrint prints, kept in memory for the kernel's readers and
// copied by a writer thread to the sink that NTSIM_DBGLOG names. README.md beside this file
// says what is deferred, what is kept and what reaches the sink.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

namespace ntsim::dbgprint {

class DebugOutput;
DebugOutput &KernelDebugOutput();

class DebugOutput {
public:
    DebugOutput();
    ~DebugOutput(); // closes the sink
    DebugOutput(const DebugOutput &) = delete;
    DebugOutput &operator=(const DebugOutput &) = delete;

    // Starts copying the output where `setting` (the value of NTSIM_DBGLOG) says: a file,
    // appended, or "-" for standard error; null or empty keeps it in memory only. A sink that
    // cannot be opened is said on standard error, and the output stays in memory.
    void OpenSink(const char *setting);
    // Writes out all that was printed, stops the writer and closes the sink.
    void CloseSink();
    // Writes out all that was printed so far, while the sink stays open: for a process that
    // ends without closing it.
    void Flush();

    // DbgPrint's work: a status of the platform (STATUS_SUCCESS also when the text was dropped
    // for want of room, since a caller could not tell on the platform either).
    uint32_t Print(const char *format, va_list args);

    // Everything printed since the last take or clear; Take also forgets it.
    std::string Read();
    std::string Take();
    void Clear();

    // A place in all the text ever kept: the count of bytes before it. A reader that keeps its
    // place reads each text once, without taking it from others.
    struct Reading {
        std::string text; // what is kept after the place asked for
        uint64_t next;    // the place after `text`, to ask for next time
        uint64_t missed;  // bytes after the place asked for that are gone (cut, taken, cleared)
    };
    Reading ReadAfter(uint64_t place);

    struct State;

private:
    friend DebugOutput &KernelDebugOutput();
    explicit DebugOutput(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

// The one output of the process, that DbgPrint prints to; never destroyed, so that prints from
// other libraries' exit handlers still have somewhere to go.
DebugOutput &KernelDebugOutput();

// Said by the loader before and after it maps or unmaps a module: a print finds a literal's
// format by its address alone, which holds only while the modules stay as they are.
void ModulesChanged();

} // namespace ntsim::dbgprint
