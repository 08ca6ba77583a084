// A program of the board's users for the host's tests: the library's calls, or the bare system
// calls, in the order its arguments give, one line of output for each result.
//   open N | dir WORD | write PORT VALUE | read PORT | close | loop COUNT | hold | sleep MS
//   writes COUNT (port 0 written 0x00 and 0xff in turn, a line "writes done" after)
//   await PATH (until the file exists) | reads COUNT (a line "ok" after each read that succeeded)
//   threads N COUNT (N threads at once, each with a handle of its own, COUNT reads each)
//   raw-open PATH | raw-read HANDLE | raw-close HANDLE     (HANDLE as raw-open printed it, or #N:
//   the handle that the Nth raw-open gave)
//   method PATH CODE [no-input]   (a control of CODE's transfer method: transfer_methods.h)
//   ports COUNT A B C  (ports A, B and C read in turn COUNT times, each read checked against the
//                       value given for its port; a line "ports checked" after, or the first
//                       read that gave another port's value or failed)
#include "transfer_methods.h"
#include "zarn_control.h" // Zarn.h and the control codes

#include <ntsim/syscall.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

unsigned long Number(const char *text)
{
    return strtoul(text, nullptr, 0);
}

} // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    HANDLE board = INVALID_HANDLE_VALUE;
    int failures = 0;
    std::vector<uint64_t> rawHandles;
    auto handleArgument = [&](const char *text) {
        if (text[0] != '#')
            return static_cast<uint64_t>(strtoull(text, nullptr, 0));
        size_t n = Number(text + 1);
        return n >= 1 && n <= rawHandles.size() ? rawHandles[n - 1] : 0;
    };
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : "0"; };
        if (word == "open") {
            board = Zarn_OpenBoard(static_cast<int>(Number(next())));
            printf("open %s\n", board == INVALID_HANDLE_VALUE ? "failed" : "ok");
            failures += board == INVALID_HANDLE_VALUE;
        } else if (word == "dir") {
            int done = Zarn_SetDirection(board, static_cast<BYTE>(Number(next())));
            printf("dir %s\n", done ? "ok" : "failed");
            failures += !done;
        } else if (word == "write") {
            BYTE port = static_cast<BYTE>(Number(next()));
            int done = Zarn_WriteDigitalPort(board, port, static_cast<BYTE>(Number(next())));
            printf("write %s\n", done ? "ok" : "failed");
            failures += !done;
        } else if (word == "read") {
            BYTE port = static_cast<BYTE>(Number(next()));
            printf("read %u 0x%02x\n", port, Zarn_ReadDigitalPort(board, port));
        } else if (word == "close") {
            int done = Zarn_CloseBoard(board);
            printf("close %s\n", done ? "ok" : "failed");
            failures += !done;
        } else if (word == "loop") {
            unsigned long count = Number(next());
            for (unsigned long n = 0; n < count; ++n)
                Zarn_ReadDigitalPort(board, 0);
            printf("loop done\n");
        } else if (word == "writes") {
            unsigned long count = Number(next());
            for (unsigned long n = 0; n < count; ++n)
                Zarn_WriteDigitalPort(board, 0, n % 2 ? 0xff : 0x00);
            printf("writes done\n");
        } else if (word == "reads") {
            unsigned long count = Number(next());
            for (unsigned long n = 0; n < count; ++n) {
                DWORD returned = 0;
                BYTE in[2] = {0, 0xff}, out[2] = {};
                // The bare request, so that a failure shows no message box.
                if (DeviceIoControl(board, IOCTL_ZARN_READ_DIGITAL_PORT, in, 2, out, 2, &returned, nullptr))
                    printf("ok\n");
            }
        } else if (word == "threads") {
            unsigned long threads = Number(next()), count = Number(next());
            std::atomic<unsigned long> failed{0};
            std::vector<std::thread> running;
            for (unsigned long t = 0; t < threads; ++t)
                running.emplace_back([&] {
                    HANDLE own = CreateFileA("\\\\.\\Zarn0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                             nullptr);
                    if (own == INVALID_HANDLE_VALUE) {
                        ++failed;
                        return;
                    }
                    for (unsigned long n = 0; n < count; ++n) {
                        DWORD returned = 0;
                        BYTE in[2] = {0, 0xff}, out[2] = {};
                        if (!DeviceIoControl(own, IOCTL_ZARN_READ_DIGITAL_PORT, in, 2, out, 2, &returned, nullptr) ||
                            returned != 2)
                            ++failed;
                    }
                    if (!CloseHandle(own))
                        ++failed;
                });
            for (std::thread &thread : running)
                thread.join();
            printf("threads %s\n", failed == 0 ? "ok" : "failed");
            failures += failed != 0;
        } else if (word == "hold") {
            printf("holding\n");
            for (;;)
                pause();
        } else if (word == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(Number(next())));
        } else if (word == "await") {
            const char *path = next();
            while (access(path, F_OK) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (word == "raw-open") {
            uint64_t handle = 0;
            int32_t status = NtSimOpenFile(next(), GENERIC_READ | GENERIC_WRITE, &handle);
            rawHandles.push_back(handle);
            printf("raw-open 0x%x 0x%llx\n", static_cast<unsigned>(status), static_cast<unsigned long long>(handle));
        } else if (word == "raw-read") {
            uint64_t handle = handleArgument(next());
            unsigned char in[2] = {0, 0xff}, out[2] = {};
            uint32_t returned = 0;
            int32_t status = NtSimDeviceIoControlFile(handle, IOCTL_ZARN_READ_DIGITAL_PORT, in, 2, out, 2, &returned);
            printf("raw-read 0x%x %u\n", static_cast<unsigned>(status), returned);
        } else if (word == "method") {
            const char *path = next();
            DWORD code = static_cast<DWORD>(Number(next()));
            bool withInput = !(i + 1 < argc && strcmp(argv[i + 1], "no-input") == 0 && ++i);
            printf("method %s\n", TransferMethodCall(path, code, withInput).c_str());
        } else if (word == "ports") {
            unsigned long count = Number(next());
            BYTE expected[3];
            for (BYTE &value : expected)
                value = static_cast<BYTE>(Number(next()));
            bool whole = true;
            for (unsigned long n = 0; whole && n < 3 * count; ++n) {
                const BYTE port = static_cast<BYTE>(n % 3);
                DWORD returned = 0;
                BYTE in[2] = {port, 0}, out[2] = {0, 0};
                if (!DeviceIoControl(board, IOCTL_ZARN_READ_DIGITAL_PORT, in, 2, out, 2, &returned, nullptr) ||
                    returned != 2 || out[1] != expected[port]) {
                    printf("read %lu of port %u gave %u bytes, 0x%02x 0x%02x\n", n, port, returned, out[0], out[1]);
                    whole = false;
                }
            }
            if (whole)
                printf("ports checked\n");
            failures += !whole;
        } else if (word == "raw-close") {
            printf("raw-close 0x%x\n", static_cast<unsigned>(NtSimClose(handleArgument(next()))));
        } else {
            fprintf(stderr, "board_client: unknown step %s\n", word.c_str());
            return 2;
        }
    }
    return failures == 0 ? 0 : 1;
}
