// The requests whose instructions the README counts, for callgrind (bench/count_instructions.sh):
// one kind of request, many times, through the library as a program makes it, with the debug
// output read between batches (every text kept) or never read (every print dropped).
#include <Zarn.h>

#include <ntsim/kernel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 3 || (strcmp(argv[1], "read") != 0 && strcmp(argv[1], "write") != 0 &&
                      strcmp(argv[1], "direction") != 0) ||
        (strcmp(argv[2], "kept") != 0 && strcmp(argv[2], "unread") != 0)) {
        fprintf(stderr, "usage: request_count read|write|direction kept|unread\n");
        return 2;
    }
    const char kind = argv[1][0];
    const bool kept = strcmp(argv[2], "kept") == 0;
    ntsim::kernel::Boot(ntsim::MachineConfig::Default());
    HANDLE board = Zarn_OpenBoard(0);
    if (board == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "request_count: board 0 does not open\n");
        return 1;
    }
    Zarn_SetDirection(board, 0x80);
    // Within one ring's worth of texts between reads, so that none is dropped.
    constexpr long kBatch = 1000;
    constexpr long kRequests = 100 * kBatch;
    for (long i = 0; i < kRequests; ++i) {
        if (kind == 'r')
            Zarn_ReadDigitalPort(board, 0);
        else if (kind == 'w')
            Zarn_WriteDigitalPort(board, 1, static_cast<BYTE>(i));
        else
            Zarn_SetDirection(board, (i & 1) ? 0x80 : 0x9B);
        if (kept && i % kBatch == kBatch - 1)
            ntsim::kernel::TakeDebugOutput();
    }
    Zarn_CloseBoard(board);
    return 0;
}
