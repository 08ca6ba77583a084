// Threads of the host that serve one peer each. A thread that cannot start (a limit on processes
// or on address space) is an answer to the one request that needed it, never the host's end.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace ntsim::host {

template <typename Body>
bool StartThread(std::thread &thread, Body &&body)
{
    try {
        thread = std::thread(std::forward<Body>(body));
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

} // namespace ntsim::host
