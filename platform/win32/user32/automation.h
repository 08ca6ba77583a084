// The program's windows as the outside sees and drives them: the top-level windows, a window's
// controls in tab order with their state and place, actions through the input paths of a
// person, reads, pictures and waits. Requests and answers are JSON objects (docs/host-protocol.md
// lists their fields); they are served on the GUI thread, between the program's own events.
#pragma once

#include "test_interface.h"

#include <QByteArray>
#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <string>

namespace ntsim::user::automation {

struct Answer {
    std::string error; // empty when the request was done
    QJsonObject result;
    QByteArray data; // a picture's PNG bytes
};
using Respond = std::function<void(Answer answer)>;

// Serves one request; `respond` is called once: at once for a read, once an action's input has
// been delivered or a modal loop that it opened runs, when a wait's state holds or its time is up.
USER32_TEST_INTERFACE void Serve(const QJsonObject &request, Respond respond);

// The clock that waits are timed on, in milliseconds: the machine's (virtual on a virtual host).
uint64_t WaitClockMs();

// A window's text, check or enabling has just changed: the waits are judged again at once, so
// that none misses a state that lasts less than its timer's period.
void StateChanged();

} // namespace ntsim::user::automation
