// Reads the kernel's debug output between batches of a benchmark's iterations, with the clock
// stopped, so that every text a measured print makes is kept (none dropped for want of a
// reader) and the cost measured is the printer's alone; or, timed, with the clock running, so
// that the cost is the whole of it: the prints and the making of their texts. Counts what the
// kernel reported dropped.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

class DebugReader {
public:
    // Iterations between reads; with six texts each they stay within the kernel's ring.
    static constexpr unsigned kBatch = 1024;

    enum class Clock { Stopped, Running };
    explicit DebugReader(Clock clock = Clock::Stopped) : clock_(clock) {}

    void Tick(benchmark::State &state)
    {
        if (++iterations_ < kBatch)
            return;
        if (clock_ == Clock::Running) {
            Read();
            return;
        }
        state.PauseTiming();
        Read();
        state.ResumeTiming();
    }

    // Reads what is left and reports the count of dropped texts beside the benchmark.
    void Finish(benchmark::State &state);

    // Reads everything printed so far; gives its size in bytes.
    size_t Read();

private:
    Clock clock_;
    unsigned iterations_ = 0;
    uint64_t dropped_ = 0;
};
