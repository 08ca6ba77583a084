// Message boxes under test: a test can take every box of the process, record it and answer it,
// instead of a person.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <windef.h>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim {

struct MessageBoxCall {
    HWND owner;
    std::string title;
    std::string text;
    unsigned type;
};

// Called for each box in place of showing it; its result is the box's result.
using MessageBoxHandler = std::function<int(const MessageBoxCall &)>;

// Installs a handler for the boxes of this process; an empty handler restores the usual boxes.
// Returns the handler that was installed before.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Records every box and answers each with IDOK, for as long as it lives.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    const std::vector<MessageBoxCall> &Calls() const { return calls_; }
    void Clear() { calls_.clear(); }

private:
    std::vector<MessageBoxCall> calls_;
    MessageBoxHandler previous_;
};

} // namespace ntsim

#pragma GCC visibility pop
