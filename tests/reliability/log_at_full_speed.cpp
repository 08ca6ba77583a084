// A program that logs at full speed until a signal ends it: THREADS threads (two on each board of
// the machine) read port A through handles of their own as fast as they can, with the debug log
// wherever NTSIM_DBGLOG says. After each read a thread counts it in its own word of COUNTS, a
// file that the caller maps too, so that the caller knows how many reads had completed when it
// sent the signal.
//   log_at_full_speed COUNTS THREADS BOARDS
#include <Zarn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const int threads = atoi(argv[2]), boards = atoi(argv[3]);
    if (threads < 1 || boards < 1)
        return 2;
    const int fd = open(argv[1], O_RDWR);
    const size_t size = sizeof(std::atomic<uint64_t>) * static_cast<size_t>(threads);
    void *mapped = fd < 0 ? MAP_FAILED : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return 3;
    auto *counts = static_cast<std::atomic<uint64_t> *>(mapped);
    std::vector<HANDLE> handles;
    for (int thread = 0; thread < threads; ++thread) {
        HANDLE handle = Zarn_OpenBoard(thread % boards);
        if (handle == INVALID_HANDLE_VALUE)
            return 4;
        handles.push_back(handle);
    }
    std::vector<std::thread> running;
    for (int thread = 0; thread < threads; ++thread)
        running.emplace_back([handle = handles[thread], &count = counts[thread]] {
            for (uint64_t reads = 1;; ++reads) {
                Zarn_ReadDigitalPort(handle, 0);
                count.store(reads, std::memory_order_release);
            }
        });
    for (std::thread &thread : running)
        thread.join(); // never: the signal ends the program
    return 0;
}
