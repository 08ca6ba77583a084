/* A record is found by the handles that were opened for its board, not by its position among
 * the first open-count entries: boards may be opened in any order and more than once, and the
 * platform hands out the value of a closed handle again. Looking at the first open-count
 * entries alone would miss board 1 opened before board 0, lose a board's earlier handle when it
 * is opened again, and give a reused value to the board whose closed handle had it first. */
#include "board_table.h"

#include <stdlib.h>
#include <string.h>

typedef struct _ZARN_BOARD_HANDLE {
    HANDLE Handle;
    WORD BoardIndex;
} ZARN_BOARD_HANDLE;

Zarn_BOARD_INFO g_BoardTable[ZARN_MAX_BOARDS];

/* Recorded opens, reopenings included; closing lowers nothing. */
static WORD g_usOpenCount;

/* Every handle value that was recorded and not handed out again since. An open handle is never
 * dropped from here, however many opens came after it; a closed one keeps finding its record
 * until the platform gives its value to a new open. Each value is here at most once, so the list
 * never holds more entries than the process has had handles open at one time. */
static ZARN_BOARD_HANDLE *g_pBoardHandles;
static size_t g_cBoardHandles;
static size_t g_cBoardHandlesRoom;

static size_t FindBoardHandle(HANDLE hBoard)
{
    size_t Position;

    for (Position = 0; Position < g_cBoardHandles; ++Position)
        if (g_pBoardHandles[Position].Handle == hBoard)
            return Position;
    return g_cBoardHandles;
}

void ForgetHandle(HANDLE hBoard)
{
    size_t Position = FindBoardHandle(hBoard);

    if (Position == g_cBoardHandles)
        return;
    memmove(&g_pBoardHandles[Position], &g_pBoardHandles[Position + 1],
            (g_cBoardHandles - Position - 1) * sizeof g_pBoardHandles[0]);
    --g_cBoardHandles;
}

BOOL ReserveBoardRecord(void)
{
    size_t Room;
    ZARN_BOARD_HANDLE *pGrown;

    if (g_cBoardHandles < g_cBoardHandlesRoom)
        return TRUE;
    Room = g_cBoardHandlesRoom == 0 ? 16 : g_cBoardHandlesRoom * 2;
    pGrown = (ZARN_BOARD_HANDLE *)realloc(g_pBoardHandles, Room * sizeof *pGrown);
    if (pGrown == NULL)
        return FALSE;
    g_pBoardHandles = pGrown;
    g_cBoardHandlesRoom = Room;
    return TRUE;
}

void RecordBoard(WORD BoardIndex, const Zarn_BOARD_INFO *pInfo)
{
    ForgetHandle(pInfo->Handle);
    g_pBoardHandles[g_cBoardHandles].Handle = pInfo->Handle;
    g_pBoardHandles[g_cBoardHandles].BoardIndex = BoardIndex;
    ++g_cBoardHandles;

    g_BoardTable[BoardIndex] = *pInfo;
    ++g_usOpenCount;
}

WORD FindBoardIndex(HANDLE hBoard)
{
    size_t Position = FindBoardHandle(hBoard);

    if (Position == g_cBoardHandles)
        return ZARN_BOARD_NOT_FOUND;
    return g_pBoardHandles[Position].BoardIndex;
}
