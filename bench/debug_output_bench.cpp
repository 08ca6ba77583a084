// The texts that one read request prints (six prints: the address and the value share a line),
// printed through the kernel and, as the baseline, formatted with snprintf.
#include "debug_reader.h"

#include <ntddk.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr ULONG kAddress = 0x300;
constexpr ULONG kValue = 0xA5;
constexpr ULONG kStatus = 0;

void SnprintfReadTexts(benchmark::State &state)
{
    char buffer[512];
    for (auto _ : state) {
        int at = snprintf(buffer, sizeof buffer, "Entering ZarnDispatch()\n");
        at += snprintf(buffer + at, sizeof buffer - at, "\tEntering ZarnReadDigitalPort()...\n");
        at += snprintf(buffer + at, sizeof buffer - at, "\t\tAddress = 0x%2x", kAddress);
        at += snprintf(buffer + at, sizeof buffer - at, "\tRead digital port value: %x or %d\n", kValue, kValue);
        at += snprintf(buffer + at, sizeof buffer - at, "\tExiting ZarnReadDigitalPort()...\n");
        at += snprintf(buffer + at, sizeof buffer - at, "Exiting ZarnDispatch() with Status = %8x\n", kStatus);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SnprintfReadTexts);

void PrintReadTexts()
{
    DbgPrint("Entering ZarnDispatch()\n");
    DbgPrint("\tEntering ZarnReadDigitalPort()...\n");
    DbgPrint("\t\tAddress = 0x%2x", kAddress);
    DbgPrint("\tRead digital port value: %x or %d\n", kValue, kValue);
    DbgPrint("\tExiting ZarnReadDigitalPort()...\n");
    DbgPrint("Exiting ZarnDispatch() with Status = %8x\n", kStatus);
}

void DbgPrintReadTexts(benchmark::State &state)
{
    DebugReader reader;
    for (auto _ : state) {
        PrintReadTexts();
        reader.Tick(state);
    }
    reader.Finish(state);
}
BENCHMARK(DbgPrintReadTexts);

// The whole cost: the prints and the reader's making of their texts, both on the clock.
void DbgPrintAndReadTexts(benchmark::State &state)
{
    DebugReader reader(DebugReader::Clock::Running);
    for (auto _ : state) {
        PrintReadTexts();
        reader.Tick(state);
    }
    reader.Finish(state);
}
BENCHMARK(DbgPrintAndReadTexts);

// The reader's side: making the texts of one read request from what the ring kept.
void ReadTextsOfOneReadRequest(benchmark::State &state)
{
    DebugReader reader;
    reader.Read();
    for (auto _ : state) {
        for (unsigned request = 0; request < DebugReader::kBatch; ++request)
            PrintReadTexts();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(reader.Read());
        std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(taken.count() / DebugReader::kBatch);
    }
    reader.Finish(state);
}
BENCHMARK(ReadTextsOfOneReadRequest)->UseManualTime()->Iterations(200);

} // namespace
