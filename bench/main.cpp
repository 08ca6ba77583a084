// Runs every benchmark, each repeated and interleaved with the others so that a noisy machine
// touches baseline and measurement alike, and prints one table of medians and ratios.
#include "table.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

// Keeps each benchmark's repetitions (their least, median and most) and prints nothing itself.
class SpreadCollector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                continue;
            }
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration)
                repetitions_[name].push_back(run.GetAdjustedRealTime() * NanosecondsPer(run.time_unit));
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                for (const auto &[counter, value] : run.counters)
                    counters[name][counter] = value.value;
        }
    }

    // Nanoseconds; none when the benchmark did not run.
    std::optional<Spread> Find(const std::string &name) const
    {
        auto found = repetitions_.find(name);
        if (found == repetitions_.end())
            return std::nullopt;
        return SpreadOf(found->second);
    }

    std::map<std::string, std::map<std::string, double>> counters;

private:
    static double NanosecondsPer(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1;
        }
    }

    std::map<std::string, std::vector<double>> repetitions_;
};

struct Comparison {
    const char *title;
    const char *measured;
    const char *baselineTitle;
    const char *baseline;
    std::optional<double> goal;
};

const Comparison kComparisons[] = {
    {"Zarn_ReadDigitalPort round trip", "ReadDigitalPort", "ioctl(FIONREAD) on a pipe", "BareIoctl", 1.0},
    {"Zarn_WriteDigitalPort round trip", "WriteDigitalPort", "ioctl(FIONREAD) on a pipe", "BareIoctl", 1.0},
    {"Zarn_SetDirection round trip", "SetDirection", "ioctl(FIONREAD) on a pipe", "BareIoctl", 1.0},
    {"the same read, nobody reading the debug output (every text dropped)", "ReadDigitalPortUnread",
     "the read with a reader", "ReadDigitalPort", 1.0},
    {"debug output of one read request, the prints alone", "DbgPrintReadTexts", "snprintf of its texts",
     "SnprintfReadTexts", 0.3},
    {"debug output of one read request, the prints and the reader's texts", "DbgPrintAndReadTexts",
     "snprintf of its texts", "SnprintfReadTexts", std::nullopt},
};

std::string DroppedNote(const SpreadCollector &collected, const std::string &name)
{
    auto found = collected.counters.find(name);
    if (found == collected.counters.end())
        return "";
    auto dropped = found->second.find("dropped");
    if (dropped == found->second.end() || dropped->second == 0)
        return "";
    return " (" + std::to_string(static_cast<long long>(dropped->second)) + " texts dropped)";
}

// Whether --benchmark_filter chooses a measurement that is not a Google Benchmark of its own.
bool Selected(const std::string &name)
{
    const std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "all" || filter == ".")
        return true;
    if (filter[0] == '-')
        return !std::regex_search(name, std::regex(filter.substr(1)));
    return std::regex_search(name, std::regex(filter));
}

} // namespace

std::vector<TableRow> StartupRows();
std::vector<TableRow> TimerRows();
std::vector<TableRow> LoggedRequestRows();
std::vector<TableRow> HostRows();
std::vector<TableRow> PythonRows();
std::vector<TableRow> ToolRows();
std::vector<TableRow> ClockRows();

int main(int argc, char **argv)
{
    // Defaults first, so that flags given on the command line win.
    std::string repetitions = "--benchmark_repetitions=7";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    std::string minTime = "--benchmark_min_time=0.1";
    std::vector<char *> arguments = {argv[0], repetitions.data(), interleaving.data(), minTime.data()};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    fprintf(stderr, "zarn_bench: measuring, each benchmark repeated and interleaved...\n");
    SpreadCollector collected;
    benchmark::RunSpecifiedBenchmarks(&collected);

    std::vector<TableRow> rows;
    for (const Comparison &comparison : kComparisons) {
        std::optional<Spread> measured = collected.Find(comparison.measured);
        std::optional<Spread> baseline = collected.Find(comparison.baseline);
        if (!measured)
            continue;
        rows.push_back({comparison.title, Spelled(*measured) + DroppedNote(collected, comparison.measured),
                        std::string(comparison.baselineTitle) + ", " +
                            (baseline ? Duration(baseline->median) : "not run"),
                        baseline ? std::optional(measured->median / baseline->median) : std::nullopt,
                        comparison.goal});
    }
    if (std::optional<Spread> load = collected.Find("LoadAndUnloadEightBoards"))
        rows.push_back({"driver load and unload, eight boards", Spelled(*load), "", std::nullopt, std::nullopt});
    if (std::optional<Spread> read = collected.Find("ReadTextsOfOneReadRequest"))
        rows.push_back({"reading the texts of one read request", Spelled(*read), "", std::nullopt, std::nullopt});
    if (Selected("AmbrelStartup"))
        for (TableRow &row : StartupRows())
            rows.push_back(std::move(row));
    if (Selected("WindowTimer"))
        for (TableRow &row : TimerRows())
            rows.push_back(std::move(row));
    if (Selected("LoggedRequests"))
        for (TableRow &row : LoggedRequestRows())
            rows.push_back(std::move(row));
    if (Selected("Hosted"))
        for (TableRow &row : HostRows())
            rows.push_back(std::move(row));
    if (Selected("Python"))
        for (TableRow &row : PythonRows())
            rows.push_back(std::move(row));
    if (Selected("Tools"))
        for (TableRow &row : ToolRows())
            rows.push_back(std::move(row));
    if (Selected("VirtualClock"))
        for (TableRow &row : ClockRows())
            rows.push_back(std::move(row));
    PrintTable(rows);
    benchmark::Shutdown();
    return 0;
}
