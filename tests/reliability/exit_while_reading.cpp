// A program that exits while its threads use the board: four threads read board 0 through
// their own handles and a fifth ends the process with exit(). With the argument "late", a
// static object's destructor also tries a board once the process has begun to end.
#include <Zarn.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct UsesTheBoardLate {
    bool enabled = false;
    ~UsesTheBoardLate()
    {
        if (!enabled)
            return;
        HANDLE handle = CreateFileA("\\\\.\\Zarn0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        printf("late open: %s, error %lu\n", handle == INVALID_HANDLE_VALUE ? "failed" : "succeeded",
               static_cast<unsigned long>(GetLastError()));
    }
};

// Constructed before the first open: destroyed after the kernel ran down.
UsesTheBoardLate late;

} // namespace

int main(int argc, char **argv)
{
    late.enabled = argc > 1 && strcmp(argv[1], "late") == 0;
    std::vector<HANDLE> handles;
    for (int reader = 0; reader < 4; ++reader) {
        HANDLE handle = Zarn_OpenBoard(0);
        if (handle == INVALID_HANDLE_VALUE)
            return 3;
        handles.push_back(handle);
    }
    for (HANDLE handle : handles)
        std::thread([handle] {
            // A short pause keeps the debug texts within what the log writer takes in at a time,
            // so that the log holds the closes at the end.
            for (;;) {
                Zarn_ReadDigitalPort(handle, 0);
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }).detach();
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        exit(0);
    }).detach();
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
