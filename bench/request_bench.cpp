// One request of each kind through the whole stack, beside one bare system call.
#include "debug_reader.h"

#include <Zarn.h>

#include <ntsim/kernel.h>

#include <benchmark/benchmark.h>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

void BareIoctl(benchmark::State &state)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        state.SkipWithError("pipe failed");
        return;
    }
    int waiting = 0;
    for (auto _ : state) {
        ioctl(pipeEnds[0], FIONREAD, &waiting);
        benchmark::DoNotOptimize(waiting);
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}
BENCHMARK(BareIoctl);

// Board 0 of the default machine, opened through the library as a program opens it.
class OpenBoard {
public:
    OpenBoard()
    {
        if (!ntsim::kernel::Booted())
            ntsim::kernel::Boot(ntsim::MachineConfig::Default());
        handle_ = Zarn_OpenBoard(0);
    }
    ~OpenBoard()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            Zarn_CloseBoard(handle_);
    }
    HANDLE Handle() const { return handle_; }
    bool Failed(benchmark::State &state) const
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            return false;
        state.SkipWithError("board 0 does not open");
        return true;
    }
    void Tick(benchmark::State &state) { reader_.Tick(state); }
    void Finish(benchmark::State &state) { reader_.Finish(state); }

private:
    DebugReader reader_;
    HANDLE handle_;
};

void ReadDigitalPort(benchmark::State &state)
{
    OpenBoard board;
    if (board.Failed(state))
        return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Zarn_ReadDigitalPort(board.Handle(), 0));
        board.Tick(state);
    }
    board.Finish(state);
}
BENCHMARK(ReadDigitalPort);

// The usual state of a program whose texts nobody reads: the ring full, every print dropped.
void ReadDigitalPortUnread(benchmark::State &state)
{
    OpenBoard board;
    if (board.Failed(state))
        return;
    for (int fill = 0; fill < 2 * 32768; ++fill)
        Zarn_ReadDigitalPort(board.Handle(), 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(Zarn_ReadDigitalPort(board.Handle(), 0));
    board.Finish(state); // the ring emptied for the benchmarks after this one
}
BENCHMARK(ReadDigitalPortUnread);

void WriteDigitalPort(benchmark::State &state)
{
    OpenBoard board;
    if (board.Failed(state) || !Zarn_SetDirection(board.Handle(), 0x80))
        return;
    BYTE value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Zarn_WriteDigitalPort(board.Handle(), 1, value++));
        board.Tick(state);
    }
    board.Finish(state);
}
BENCHMARK(WriteDigitalPort);

void SetDirection(benchmark::State &state)
{
    OpenBoard board;
    if (board.Failed(state))
        return;
    const BYTE words[2] = {0x80, 0x9B};
    unsigned turn = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Zarn_SetDirection(board.Handle(), words[turn++ & 1]));
        board.Tick(state);
    }
    board.Finish(state);
}
BENCHMARK(SetDirection);

} // namespace
