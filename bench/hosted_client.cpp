// A program on a host, for the host's benchmarks: board 0 opened through the library, then
//   reads COUNT: says "ready", waits for a byte on standard input, reads port A COUNT times
//                and prints the nanoseconds that took;
//   idle:        says "ready" and waits for standard input to close.
#include <Zarn.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    HANDLE board = Zarn_OpenBoard(0);
    if (board == INVALID_HANDLE_VALUE)
        return 1;
    for (int warm = 0; warm < 1000; ++warm)
        Zarn_ReadDigitalPort(board, 0);
    printf("ready\n");
    fflush(stdout);
    char go;
    if (strcmp(argv[1], "idle") == 0) {
        while (read(STDIN_FILENO, &go, 1) > 0) {
        }
    } else {
        long count = argc > 2 ? atol(argv[2]) : 100000;
        if (read(STDIN_FILENO, &go, 1) != 1)
            return 1;
        auto start = std::chrono::steady_clock::now();
        for (long n = 0; n < count; ++n)
            Zarn_ReadDigitalPort(board, 0);
        auto took = std::chrono::steady_clock::now() - start;
        printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
    }
    Zarn_CloseBoard(board);
    return 0;
}
