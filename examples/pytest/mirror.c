/* Mirrors the board's inputs to its outputs: whatever port A reads, port B shows, until port C's
 * line 0 is pulled low. Ports A and C are inputs, port B an output. Prints one line for each
 * value it mirrors. */
#include <Zarn.h>

#include <stdio.h>
#include <unistd.h>

int main(void)
{
    HANDLE hBoard = Zarn_OpenBoard(0);
    if (hBoard == INVALID_HANDLE_VALUE)
        return 1;
    /* 0x99: mode 0, port A an input, port B an output, port C an input. */
    int ok = Zarn_SetDirection(hBoard, 0x99);
    int shown = -1;
    setvbuf(stdout, NULL, _IOLBF, 0);
    while (ok && (Zarn_ReadDigitalPort(hBoard, 2) & 0x01)) {
        BYTE value = Zarn_ReadDigitalPort(hBoard, 0);
        if (value != shown) {
            ok = Zarn_WriteDigitalPort(hBoard, 1, value);
            printf("mirrored 0x%02x\n", value);
            shown = value;
        }
        usleep(200);
    }
    if (!Zarn_CloseBoard(hBoard))
        ok = 0;
    return ok ? 0 : 1;
}
