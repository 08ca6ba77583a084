/* A record is found by the handles that were opened for its board, not by its position among
 * the first open-count entries: boards may be opened in any order and more than once, and the
 * platform hands out the value of a closed handle again. Looking at the first open-count
 * entries alone would miss board 1 opened before board 0, lose a board's earlier handle when it
 * is opened again, and give a reused value to the board whose closed handle had it first. */
#include "board_table.h"

#include <string.h>

/* Handles are remembered in the order of their opens. When more than this many are remembered
 * at once, the oldest is forgotten and finds no record any more. */
#define ZARN_MAX_BOARD_HANDLES 64

typedef struct _ZARN_BOARD_HANDLE {
    HANDLE Handle;
    WORD BoardIndex;
} ZARN_BOARD_HANDLE;

Zarn_BOARD_INFO g_BoardTable[ZARN_MAX_BOARDS];

/* Recorded opens, reopenings included; closing lowers nothing. */
static WORD g_usOpenCount;

/* A closed handle keeps finding its record until its value is handed out again. */
static ZARN_BOARD_HANDLE g_BoardHandles[ZARN_MAX_BOARD_HANDLES];
static WORD g_usBoardHandleCount;

static void RemoveBoardHandle(WORD Position)
{
    memmove(&g_BoardHandles[Position], &g_BoardHandles[Position + 1],
            (size_t)(g_usBoardHandleCount - Position - 1) * sizeof g_BoardHandles[0]);
    --g_usBoardHandleCount;
}

void ForgetHandle(HANDLE hBoard)
{
    WORD Position;

    for (Position = 0; Position < g_usBoardHandleCount; ++Position) {
        if (g_BoardHandles[Position].Handle == hBoard) {
            RemoveBoardHandle(Position);
            return;
        }
    }
}

void RecordBoard(WORD BoardIndex, const Zarn_BOARD_INFO *pInfo)
{
    ForgetHandle(pInfo->Handle);
    if (g_usBoardHandleCount == ZARN_MAX_BOARD_HANDLES)
        RemoveBoardHandle(0);
    g_BoardHandles[g_usBoardHandleCount].Handle = pInfo->Handle;
    g_BoardHandles[g_usBoardHandleCount].BoardIndex = BoardIndex;
    ++g_usBoardHandleCount;

    g_BoardTable[BoardIndex] = *pInfo;
    ++g_usOpenCount;
}

WORD FindBoardIndex(HANDLE hBoard)
{
    WORD Position;

    for (Position = 0; Position < g_usBoardHandleCount; ++Position)
        if (g_BoardHandles[Position].Handle == hBoard)
            return g_BoardHandles[Position].BoardIndex;
    return ZARN_BOARD_NOT_FOUND;
}
