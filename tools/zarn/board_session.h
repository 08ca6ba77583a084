// One open board and what zarn does with it, through the board access library alone. The
// library tells the user of each failure itself (on standard error, as for any program without a
// desktop); these calls only say whether the operation succeeded.
#pragma once

#include "port_syntax.h"

#include <Zarn.h>

#include <string>
#include <vector>

namespace zarn {

class BoardSession {
public:
    BoardSession() = default;
    ~BoardSession();
    BoardSession(const BoardSession &) = delete;
    BoardSession &operator=(const BoardSession &) = delete;

    // False when the board could not be opened or described.
    bool Open(int boardNumber);

    // "Base=0x300 IRQ=5 AdapterID=0x6028 Enabled=1 Direction=0x9b Slot=1"
    bool Describe(std::string &line);
    bool Read(BYTE port, BYTE &value);
    bool SetDirection(BYTE controlWord);
    bool Write(const PortValue &write);

private:
    HANDLE board_ = INVALID_HANDLE_VALUE;
};

} // namespace zarn
