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

    // The driver's description of the board, as the open recorded it.
    bool Describe(Zarn_BOARD_INFO &info);
    bool Read(BYTE port, BYTE &value);
    bool SetDirection(BYTE controlWord);
    bool Write(const PortValue &write);

private:
    HANDLE board_ = INVALID_HANDLE_VALUE;
};

} // namespace zarn
