#include "table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sched.h>
#include <unistd.h>

namespace {

std::string Format(const char *format, double value)
{
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

std::string Padded(const std::string &text, size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

} // namespace

std::string Duration(double nanoseconds)
{
    if (nanoseconds < 1e3)
        return Format("%.0f ns", nanoseconds);
    if (nanoseconds < 1e6)
        return Format("%.1f us", nanoseconds / 1e3);
    if (nanoseconds < 1e9)
        return Format("%.2f ms", nanoseconds / 1e6);
    return Format("%.2f s", nanoseconds / 1e9);
}

std::string Size(double bytes)
{
    return Format("%.1f MiB", bytes / (1024.0 * 1024.0));
}

Spread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

std::string Spelled(const Spread &spread, std::string (*unit)(double))
{
    if (!spread.Measured())
        return "not measured";
    return unit(spread.median) + " (" + unit(spread.min) + " to " + unit(spread.max) + ")";
}

std::vector<int> AllowedCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &allowed))
            cores.push_back(core);
    return cores;
}

std::vector<int> LastCores(size_t count)
{
    std::vector<int> cores = AllowedCores();
    if (cores.size() < count)
        return {};
    return std::vector<int>(cores.end() - static_cast<long>(count), cores.end());
}

std::string CoresNamed(const std::vector<int> &cores)
{
    std::string named = std::to_string(cores.size()) + (cores.size() == 1 ? " core (" : " cores (");
    for (size_t n = 0; n < cores.size();) {
        size_t last = n;
        while (last + 1 < cores.size() && cores[last + 1] == cores[last] + 1)
            ++last;
        if (n != 0)
            named += ',';
        named += std::to_string(cores[n]);
        if (last > n) {
            named += '-';
            named += std::to_string(cores[last]);
        }
        n = last + 1;
    }
    return named + ")";
}

void PrintTable(const std::vector<TableRow> &rows)
{
    double load[3] = {};
    const int loads = getloadavg(load, 3);
    printf("On %s of %ld online, load average %s at the end of the run.\n\n", CoresNamed(AllowedCores()).c_str(),
           sysconf(_SC_NPROCESSORS_ONLN), loads > 0 ? Format("%.1f", load[0]).c_str() : "unknown");
    std::vector<std::vector<std::string>> cells = {{"benchmark", "measured", "baseline", "ratio", "goal", "result"}};
    for (const TableRow &row : rows) {
        std::string ratio = row.ratio ? Format("%.2fx", *row.ratio) : "-";
        std::string goal = row.goal ? Format(row.goalIsFloor ? ">= %.2fx" : "<= %.2fx", *row.goal) : "report";
        std::string verdict;
        if (row.goal) {
            bool met = row.ratio && (row.goalIsFloor ? *row.ratio >= *row.goal : *row.ratio <= *row.goal);
            verdict = !row.ratio ? "not measured" : met ? "met" : "NOT MET";
        }
        cells.push_back({row.benchmark, row.measured, row.baseline.empty() ? "-" : row.baseline, ratio, goal,
                         verdict});
    }
    std::vector<size_t> widths(cells[0].size(), 0);
    for (const auto &line : cells)
        for (size_t column = 0; column < line.size(); ++column)
            widths[column] = std::max(widths[column], line[column].size());
    auto print = [&](const std::vector<std::string> &line) {
        std::string text = "|";
        for (size_t column = 0; column < line.size(); ++column) {
            text += ' ';
            text += Padded(line[column], widths[column]);
            text += " |";
        }
        puts(text.c_str());
    };
    print(cells[0]);
    std::vector<std::string> rule;
    for (size_t width : widths)
        rule.push_back(std::string(width, '-'));
    print(rule);
    for (size_t line = 1; line < cells.size(); ++line)
        print(cells[line]);
}
