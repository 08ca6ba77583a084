/* The board table: one record for each of boards 0 to 5, filled when the board is opened, and
 * the handles by which each record is found. */
#pragma once

#include "Zarn.h"

#define ZARN_MAX_BOARDS 6

/* FindBoardIndex's answer for a handle that finds no record. */
#define ZARN_BOARD_NOT_FOUND ((WORD)0xFFFF)

/* The records, indexed by board number; all zero until a board is recorded. */
extern Zarn_BOARD_INFO g_BoardTable[ZARN_MAX_BOARDS];

/* The platform has handed out hBoard for a new open: the handle that had this value before has
 * been closed, so the value no longer finds that handle's record. */
void ForgetHandle(HANDLE hBoard);

/* Makes room for one more recorded handle, so that RecordBoard cannot fail; FALSE when no memory
 * could be had. */
BOOL ReserveBoardRecord(void);

/* Fills the record of board BoardIndex (below ZARN_MAX_BOARDS) with *pInfo, whose Handle is the
 * handle just opened for it, and counts the open. ReserveBoardRecord must have succeeded. */
void RecordBoard(WORD BoardIndex, const Zarn_BOARD_INFO *pInfo);

/* The index of the record of the board for which hBoard was opened, or ZARN_BOARD_NOT_FOUND. */
WORD FindBoardIndex(HANDLE hBoard);
