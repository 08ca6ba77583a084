// The host's side of a client's requests about the machine outside the board (its lines, their
// outside ends, a watch of changes and cycles) and about the kernel's debug output. A session
// hands each such message here; a watch or a follow then streams to the client on a thread of
// its own, and the session's socket carries nothing else from then on.
#pragma once

#include "wire.h"

#include <memory>
#include <string>

namespace ntsim::host {

class OutsideService {
public:
    explicit OutsideService(int socket);
    ~OutsideService(); // ends a stream: its observer is gone from the machine when this returns
    OutsideService(const OutsideService &) = delete;
    OutsideService &operator=(const OutsideService &) = delete;


    // Serves one message of this service's types. False, with `malformed` set, when the client
    // broke the protocol: its connection ends. Sending failures end the connection too.
    bool Handle(const wire::Message &message, std::string &malformed);

    // Whether the client follows the debug output: its stream outlives the drivers' unload,
    // whose texts are the last it is sent.
    bool Follows() const;
    // At the host's stop: a stream sends what it still has and a goodbye, so that its client
    // knows the host stopped rather than died. Nothing for a client without a stream.
    void SayGoodbye();

private:
    struct Stream;
    bool Reply(const std::vector<std::byte> &bytes);
    int socket_;
    std::unique_ptr<Stream> stream_;
};

} // namespace ntsim::host
