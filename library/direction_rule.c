#include "direction_rule.h"

#include "board_table.h"

#define ZARN_WRITABLE_PORTS 3

/* The eight control words that set every port of the board to input or output. */
static const struct {
    BYTE ControlWord;
    BYTE PortIsOutput[ZARN_WRITABLE_PORTS]; /* A, B, C */
} g_DirectionTable[] = {
    {0x80, {1, 1, 1}},
    {0x82, {1, 0, 1}},
    {0x89, {1, 1, 0}},
    {0x8B, {1, 0, 0}},
    {0x90, {0, 1, 1}},
    {0x92, {0, 0, 1}},
    {0x99, {0, 1, 0}},
    {0x9B, {0, 0, 0}},
};

BYTE IsPortOutput(WORD BoardIndex, BYTE Port)
{
    BYTE Direction = g_BoardTable[BoardIndex].Direction;
    size_t Entry;

    if (Port >= ZARN_WRITABLE_PORTS)
        return 0;
    for (Entry = 0; Entry < sizeof g_DirectionTable / sizeof g_DirectionTable[0]; ++Entry)
        if (g_DirectionTable[Entry].ControlWord == Direction)
            return g_DirectionTable[Entry].PortIsOutput[Port];
    return 0;
}
