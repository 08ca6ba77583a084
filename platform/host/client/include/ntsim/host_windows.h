// Programs' windows driven from outside through their host. A program with windows attaches a
// connection of its own (WindowsAttachment); `ntsim ui` asks through another (WindowsLink), and
// the host forwards between the two. The requests and answers are JSON texts
// (docs/host-protocol.md).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ntsim::host {

// The most that an answer's JSON and picture may hold together.
std::size_t MaxWindowAnswer();

class WindowsAttachment {
public:
    // Connects to the host on `socketPath` and offers this program's windows there; nothing,
    // with `why` set, when the host cannot be reached.
    static std::unique_ptr<WindowsAttachment> Attach(const std::string &socketPath, uint32_t processId,
                                                     const std::string &name, std::string &why);
    ~WindowsAttachment();
    WindowsAttachment(const WindowsAttachment &) = delete;
    WindowsAttachment &operator=(const WindowsAttachment &) = delete;

    struct Request {
        uint32_t tag = 0;
        std::string json;
    };
    // Waits for the next request; false when the host has gone or Shutdown was called.
    bool Next(Request &request);
    // Answers the request of that tag, from any thread.
    bool Answer(uint32_t tag, const std::string &json, std::span<const std::byte> data);
    // Ends a Next that waits, from another thread; the connection closes with the object.
    void Shutdown();

private:
    explicit WindowsAttachment(int socket) : socket_(socket) {}
    int socket_;
    std::mutex sending_;
};

struct ProgramWithWindows {
    uint32_t processId = 0;
    std::string name;
};

class WindowsLink {
public:
    static std::unique_ptr<WindowsLink> Connect(const std::string &socketPath, std::string &why);
    ~WindowsLink();
    WindowsLink(const WindowsLink &) = delete;
    WindowsLink &operator=(const WindowsLink &) = delete;

    // The programs on the host that have windows.
    std::optional<std::vector<ProgramWithWindows>> Programs(std::string &why);

    struct Answer {
        std::string json;
        std::vector<std::byte> data;
    };
    // Sends a request to the program `processId` (0: the only one there is) and waits at most
    // `timeout` for its answer. Nothing, with `why` set, when the host or the program could not
    // answer (the host's own words).
    std::optional<Answer> Ask(uint32_t processId, const std::string &json, std::chrono::milliseconds timeout,
                              std::string &why);

private:
    explicit WindowsLink(int socket) : socket_(socket) {}
    int socket_;
    uint32_t nextTag_ = 1;
};

} // namespace ntsim::host
