/* A first program on the board: opens board 0 (or the one named on the command line), says
 * which slot and address it has, makes every port an output, writes a pattern to port B and
 * reads it back. A failure is also shown as a message box by the library (on standard error
 * when there is no desktop). */
#include <Zarn.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    int boardNumber = argc > 1 ? atoi(argv[1]) : 0;
    HANDLE hBoard = Zarn_OpenBoard(boardNumber);
    if (hBoard == INVALID_HANDLE_VALUE)
        return 1;

    Zarn_BOARD_INFO info = Zarn_GetBoardInfo(hBoard);
    printf("board %d: adapter 0x%04x in slot %lu at I/O 0x%lx, IRQ %u, %s\n", boardNumber,
           info.AdapterID, (unsigned long)info.Slot, (unsigned long)info.Base, info.IRQ,
           info.Enabled ? "enabled" : "disabled");

    /* 0x80: mode 0, ports A, B and C all outputs. */
    int ok = Zarn_SetDirection(hBoard, 0x80) && Zarn_WriteDigitalPort(hBoard, 1, 0xA5);
    BYTE value = Zarn_ReadDigitalPort(hBoard, 1);
    printf("port B: wrote 0xa5, read 0x%02x\n", value);

    if (!Zarn_CloseBoard(hBoard))
        ok = 0;
    return ok && value == 0xA5 ? 0 : 1;
}
