#include "table.h"

#include <algorithm>
#include <cstdio>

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

void PrintTable(const std::vector<TableRow> &rows)
{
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
