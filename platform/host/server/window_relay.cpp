#include "window_relay.h"

#include "socket_io.h"
#include "window_wire.h"

#include <ntdef.h>

#include <algorithm>
#include <cstring>

namespace ntsim::host {

std::string WindowRelay::Named(const Program &program) const
{
    return "the program " + std::to_string(program.pid) + " (" + program.name + ")";
}

bool WindowRelay::Fail(int socket, uint32_t tag, int32_t status, const std::string &text)
{
    return SendMessage(socket, wire::Encode<wire::MessageType::Failed>(tag, wire::FailedBody{status}, text));
}

bool WindowRelay::Handle(uint64_t peer, int socket, pid_t pid, const wire::Message &message, std::string &malformed)
{
    std::lock_guard guard(lock_);
    switch (message.type) {
    case wire::MessageType::WindowsAttach: {
        std::string name = wire::TrailingText(message, sizeof(wire::WindowsAttachBody));
        if (name.size() > wire::kMaxProgramName - 1 || name.find('\0') != std::string::npos ||
            programs_.count(peer) != 0) {
            malformed = "an attach of windows that this version does not know";
            return false;
        }
        programs_[peer] = Program{socket, pid, name.empty() ? "program" : name};
        return SendMessage(socket, wire::Encode<wire::MessageType::WindowsAttached>(message.tag,
                                                wire::WindowsAttachedBody{STATUS_SUCCESS, 0}));
    }
    case wire::MessageType::ListPrograms: {
        std::vector<wire::ProgramRecord> records;
        for (const auto &[id, program] : programs_) {
            wire::ProgramRecord record{static_cast<uint32_t>(program.pid), 0, {}};
            std::memcpy(record.name, program.name.data(), std::min(program.name.size(), sizeof record.name - 1));
            records.push_back(record);
        }
        wire::ProgramsBody body{static_cast<uint32_t>(records.size()), 0};
        return SendMessage(socket, wire::EncodeRecords<wire::MessageType::Programs>(message.tag, body, records));
    }
    case wire::MessageType::WindowRequest: {
        auto body = wire::FixedPart<wire::WindowRequestBody>(message);
        if (body.reserved != 0 || programs_.count(peer) != 0) {
            malformed = "a request for windows that this version does not know";
            return false;
        }
        std::vector<std::map<uint64_t, Program>::iterator> chosen;
        for (auto it = programs_.begin(); it != programs_.end(); ++it)
            if (body.processId == 0 || static_cast<uint32_t>(it->second.pid) == body.processId)
                chosen.push_back(it);
        if (chosen.empty())
            return Fail(socket, message.tag, STATUS_NO_SUCH_DEVICE,
                        body.processId == 0 ? "no program with windows is on this host"
                                            : "no program " + std::to_string(body.processId) + " with windows is on this host");
        if (chosen.size() > 1) {
            std::string names;
            for (auto it : chosen)
                names += (names.empty() ? "" : ", ") + std::to_string(it->second.pid) + " (" + it->second.name + ")";
            return Fail(socket, message.tag, STATUS_INVALID_PARAMETER, "more than one program has windows: " + names);
        }
        const auto &[programId, program] = *chosen.front();
        const uint32_t tag = nextTag_++;
        wire::WindowRequestBody forwarded{static_cast<uint32_t>(program.pid), 0};
        std::string json = wire::TrailingText(message, sizeof body);
        if (!SendMessage(program.socket, wire::Encode<wire::MessageType::WindowRequest>(tag, forwarded, json)))
            return Fail(socket, message.tag, STATUS_PIPE_DISCONNECTED, Named(program) + " cannot be reached");
        pending_[tag] = Pending{peer, socket, message.tag, programId};
        return true;
    }
    case wire::MessageType::WindowAnswer: {
        auto found = pending_.find(message.tag);
        auto body = wire::FixedPart<wire::WindowAnswerBody>(message);
        if (programs_.count(peer) == 0 || body.reserved != 0 ||
            body.jsonLength > message.body.size() - sizeof body) {
            malformed = "an answer about windows that this version does not know";
            return false;
        }
        if (found == pending_.end() || found->second.program != peer)
            return true; // its client has gone
        const Pending waiting = found->second;
        pending_.erase(found);
        std::span<const std::byte> bytes(message.body);
        SendMessage(waiting.clientSocket, wire::EncodeRaw(wire::MessageType::WindowAnswer, waiting.clientTag, bytes));
        return true; // a client that cannot take its answer is its own connection's end
    }
    default:
        malformed = "a message that a client does not send";
        return false;
    }
}

void WindowRelay::Gone(uint64_t peer)
{
    std::lock_guard guard(lock_);
    auto program = programs_.find(peer);
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.client == peer) {
            it = pending_.erase(it);
        } else if (program != programs_.end() && it->second.program == peer) {
            Fail(it->second.clientSocket, it->second.clientTag, STATUS_PIPE_DISCONNECTED,
                 Named(program->second) + " ended before it answered");
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    if (program != programs_.end())
        programs_.erase(program);
}

} // namespace ntsim::host
