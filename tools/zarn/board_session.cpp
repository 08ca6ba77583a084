#include "board_session.h"

namespace zarn {
namespace {

// A read returns its byte whether or not it succeeded, and an open may hand out a handle whose
// description failed: the platform's error code, cleared before the call, tells them apart.
void ClearError()
{
    SetLastError(ERROR_SUCCESS);
}

bool NoErrorSince()
{
    return GetLastError() == ERROR_SUCCESS;
}

} // namespace

BoardSession::~BoardSession()
{
    if (board_ != INVALID_HANDLE_VALUE)
        Zarn_CloseBoard(board_);
}

bool BoardSession::Open(int boardNumber)
{
    ClearError();
    board_ = Zarn_OpenBoard(boardNumber);
    return board_ != INVALID_HANDLE_VALUE && NoErrorSince();
}

bool BoardSession::Describe(Zarn_BOARD_INFO &info)
{
    info = Zarn_GetBoardInfo(board_);
    return info.Handle == board_;
}

bool BoardSession::Read(BYTE port, BYTE &value)
{
    ClearError();
    value = Zarn_ReadDigitalPort(board_, port);
    return NoErrorSince();
}

bool BoardSession::SetDirection(BYTE controlWord)
{
    return Zarn_SetDirection(board_, controlWord) != 0;
}

bool BoardSession::Write(const PortValue &write)
{
    return Zarn_WriteDigitalPort(board_, write.port, write.value) != 0;
}

} // namespace zarn
