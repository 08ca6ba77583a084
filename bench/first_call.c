/* The programs whose start to their first board call the start-up rows time: the same open, read
 * and close of board 0, through the board access library (first_call_library) or through
 * kernel32 alone (first_call_kernel32). Each exits 0 when the read was answered. */
#include <windows.h>

#ifdef FIRST_CALL_LIBRARY
#include <Zarn.h>

int main(void)
{
    HANDLE board = Zarn_OpenBoard(0);
    if (board == INVALID_HANDLE_VALUE)
        return 1;
    Zarn_ReadDigitalPort(board, 0);
    return Zarn_CloseBoard(board) ? 0 : 1;
}
#else
#include <zarnioctl.h>

int main(void)
{
    BYTE buffer[2] = {0, 0};
    DWORD returned = 0;
    HANDLE board = CreateFileA("\\\\.\\Zarn0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0,
                               NULL);
    if (board == INVALID_HANDLE_VALUE)
        return 1;
    BOOL read = DeviceIoControl(board, IOCTL_ZARN_READ_DIGITAL_PORT, buffer, sizeof buffer, buffer, sizeof buffer,
                                &returned, NULL);
    return CloseHandle(board) && read ? 0 : 1;
}
#endif
