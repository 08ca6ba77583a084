// A program of the library's users, built from the installed SDK with pkg-config alone: board 0
// of whatever machine the platform has, every port an output, port B written and read back; the
// platform's own error code when there is no board.
#include <Zarn.h>

#include <cstdio>

int main()
{
    HANDLE hBoard = Zarn_OpenBoard(0);
    if (hBoard == INVALID_HANDLE_VALUE) {
        std::printf("no board 0, error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    Zarn_BOARD_INFO info = Zarn_GetBoardInfo(hBoard);
    int bWritten = Zarn_SetDirection(hBoard, 0x80) && Zarn_WriteDigitalPort(hBoard, 1, 0xA5);
    BYTE ucValue = Zarn_ReadDigitalPort(hBoard, 1);
    int bClosed = Zarn_CloseBoard(hBoard);
    std::printf("slot %u base 0x%x port B 0x%x\n", static_cast<unsigned>(info.Slot),
                static_cast<unsigned>(info.Base), ucValue);
    return bWritten && bClosed && ucValue == 0xA5 ? 0 : 2;
}
