/* Which ports the library lets a caller write, by the control word last set on the board. */
#pragma once

#include <windows.h>

/* 1 when the Direction of record BoardIndex makes Port an output, else 0. Ports above 2 and
 * control words outside the eight mode-0 words of the direction table are never outputs. */
BYTE IsPortOutput(WORD BoardIndex, BYTE Port);
