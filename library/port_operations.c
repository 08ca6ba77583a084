/* Setting the port directions, reading and writing ports. */
#include "board_table.h"
#include "direction_rule.h"
#include "report_error.h"
#include "zarn_control.h"

#define SET_DIRECTION_TITLE "Zarn_SetDirection()"
#define READ_TITLE "Zarn_ReadDigitalPort()"
#define WRITE_TITLE "Zarn_WriteDigitalPort()"

ZARN_API int Zarn_SetDirection(HANDLE hBoard, BYTE ControlWord)
{
    DWORD cbReturned = 0;
    WORD BoardIndex;
    BOOL bResult;

    /* The word goes to the board first, so that Direction never holds one the driver refused. */
    bResult = DeviceIoControl(hBoard, IOCTL_ZARN_SET_DIRECTION, &ControlWord, sizeof ControlWord,
                              NULL, 0, &cbReturned, NULL);
    if (!bResult) {
        ReportError(SET_DIRECTION_TITLE, "Error changing port direction.");
        return 0;
    }
    BoardIndex = FindBoardIndex(hBoard);
    if (BoardIndex == ZARN_BOARD_NOT_FOUND)
        ReportError(SET_DIRECTION_TITLE, "Error finding device for update.");
    else
        g_BoardTable[BoardIndex].Direction = ControlWord;
    return bResult;
}

ZARN_API BYTE Zarn_ReadDigitalPort(HANDLE hBoard, BYTE Port)
{
    BYTE Buffer[2];
    DWORD cbReturned = 0;

    Buffer[0] = Port;
    Buffer[1] = 0xFF;
    if (!DeviceIoControl(hBoard, IOCTL_ZARN_READ_DIGITAL_PORT, Buffer, sizeof Buffer, Buffer,
                         sizeof Buffer, &cbReturned, NULL))
        ReportError(READ_TITLE, "Error reading port.");
    if (cbReturned != sizeof Buffer) {
        Buffer[1] = 0;
        ReportError(READ_TITLE, "Error - Wrong size of return.");
    }
    return Buffer[1];
}

ZARN_API int Zarn_WriteDigitalPort(HANDLE hBoard, BYTE Port, BYTE Value)
{
    BYTE Buffer[2];
    DWORD cbReturned = 0;
    WORD BoardIndex;
    BOOL bResult;

    BoardIndex = FindBoardIndex(hBoard);
    if (BoardIndex == ZARN_BOARD_NOT_FOUND) {
        ReportError(WRITE_TITLE, "Error finding board.");
        return 0;
    }
    if (!IsPortOutput(BoardIndex, Port)) {
        ReportError(WRITE_TITLE, "Error, port is an input.");
        return 0;
    }
    Buffer[0] = Port;
    Buffer[1] = Value;
    bResult = DeviceIoControl(hBoard, IOCTL_ZARN_WRITE_DIGITAL_PORT, Buffer, sizeof Buffer, NULL, 0,
                              &cbReturned, NULL);
    if (!bResult) {
        ReportError(WRITE_TITLE, "Error writing to port.");
        return 0;
    }
    return bResult;
}
