/* Opening and closing boards, and the record of an opened board. */
#include "board_table.h"
#include "report_error.h"
#include "zarn_control.h"

#include <stdio.h>
#include <string.h>

#define OPEN_TITLE "Zarn_OpenBoard()"

ZARN_API HANDLE Zarn_OpenBoard(int BoardNumber)
{
    char szDevicePath[32];
    HANDLE hBoard;
    Zarn_DEVICE_INFO_REPLY Reply;
    DWORD cbReturned = 0;
    Zarn_BOARD_INFO Info;

    snprintf(szDevicePath, sizeof szDevicePath, "\\\\.\\Zarn%d", BoardNumber);
    hBoard = CreateFileA(szDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL,
                         OPEN_EXISTING, 0, NULL);
    if (hBoard == INVALID_HANDLE_VALUE) {
        ReportError(OPEN_TITLE, "Error opening device.");
        return INVALID_HANDLE_VALUE;
    }

    /* The driver serves up to eight boards, the table holds six: a board without a record
     * could be read but never written, so it is not handed out at all. */
    if (BoardNumber < 0 || BoardNumber >= ZARN_MAX_BOARDS) {
        CloseHandle(hBoard);
        ReportError(OPEN_TITLE, "Error, board number is out of range.");
        return INVALID_HANDLE_VALUE;
    }

    if (!DeviceIoControl(hBoard, IOCTL_ZARN_GET_DEVICE_INFO, NULL, 0, &Reply, sizeof Reply,
                         &cbReturned, NULL))
        ReportError(OPEN_TITLE, "Error getting device info.");
    if (cbReturned != sizeof Reply) {
        /* The caller keeps this value without a record: a closed handle that had it before
         * must not lend it that handle's record. */
        ForgetHandle(hBoard);
        ReportError(OPEN_TITLE, "Error, returned size is incorrect.");
        return hBoard;
    }

    /* A board handed out without its record could never be written: refuse the open instead.
     * Only an open that hands its handle out forgets what the value found before; a refused one
     * gives the value back unused. */
    if (!ReserveBoardRecord()) {
        CloseHandle(hBoard);
        ReportError(OPEN_TITLE, "Error, no memory for the board's record.");
        return INVALID_HANDLE_VALUE;
    }

    memset(&Info, 0, sizeof Info);
    Info.AdapterID = Reply.AdapterID;
    Info.IRQ = Reply.IRQ;
    Info.Enabled = Reply.Enabled;
    Info.Direction = Reply.Direction;
    Info.Base = Reply.Base;
    Info.Slot = Reply.Slot;
    Info.Handle = hBoard;
    RecordBoard((WORD)BoardNumber, &Info);
    return hBoard;
}

ZARN_API int Zarn_CloseBoard(HANDLE hBoard)
{
    return CloseHandle(hBoard);
}

ZARN_API Zarn_BOARD_INFO Zarn_GetBoardInfo(HANDLE hBoard)
{
    Zarn_BOARD_INFO Info;
    WORD BoardIndex = FindBoardIndex(hBoard);

    if (BoardIndex == ZARN_BOARD_NOT_FOUND) {
        ReportError("Zarn_GetBoardInfo()", "Error finding board.");
        memset(&Info, 0, sizeof Info);
        return Info;
    }
    return g_BoardTable[BoardIndex];
}
