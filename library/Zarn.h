/* Zarn: access to the 24-line digital I/O boards that the Zarn driver serves.
 *
 * Open a board by its number, set its port directions with an 8255 mode-0 control word, then
 * read any port and write the ports that the last control word makes outputs. Every failure
 * except a failed close is also shown to the user in a message box titled with the function's
 * name. Callers make one call at a time. */
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZARN_BUILDING_LIBRARY)
#define ZARN_API __attribute__((visibility("default")))
#else
#define ZARN_API
#endif

/* A board as the library recorded it when it was opened. */
typedef struct _Zarn_BOARD_INFO {
    WORD AdapterID;  /* 0x6028 */
    WORD IRQ;        /* interrupt level from the slot's configuration, 0 to 15 */
    BYTE Enabled;    /* 1 when the slot's configuration enables the board */
    BYTE Direction;  /* the control word last set through this library (0x9B after opening) */
    DWORD Base;      /* I/O base address on the bus */
    DWORD Slot;      /* slot, counted from 1 */
    HANDLE Handle;   /* the handle that Zarn_OpenBoard returned for the board */
} Zarn_BOARD_INFO, *PZarn_BOARD_INFO;

/* Opens board BoardNumber (0, 1, ... in slot order). Returns the handle, or INVALID_HANDLE_VALUE.
 * A valid handle is the caller's to give back with Zarn_CloseBoard. */
ZARN_API HANDLE Zarn_OpenBoard(int BoardNumber);

/* Closes a handle of Zarn_OpenBoard; nonzero on success. The board's record stays. */
ZARN_API int Zarn_CloseBoard(HANDLE hBoard);

/* The record of the board opened with hBoard; all zero when there is none. */
ZARN_API Zarn_BOARD_INFO Zarn_GetBoardInfo(HANDLE hBoard);

/* Writes the control word (0x80 + 0x10 port A input, 0x02 port B input, 0x09 port C input);
 * nonzero on success. */
ZARN_API int Zarn_SetDirection(HANDLE hBoard, BYTE ControlWord);

/* Reads a port (0 A, 1 B, 2 C); 0 when the read failed. */
ZARN_API BYTE Zarn_ReadDigitalPort(HANDLE hBoard, BYTE Port);

/* Writes a port that the last control word makes an output; nonzero on success. */
ZARN_API int Zarn_WriteDigitalPort(HANDLE hBoard, BYTE Port, BYTE Value);

#ifdef __cplusplus
}
#endif
