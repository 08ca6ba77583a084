// The one table that a benchmark run prints: each measurement beside its baseline and goal.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TableRow {
    std::string benchmark;
    std::string measured;      // e.g. "212 ns"
    std::string baseline;      // what it is compared with, and its figure; empty when none
    std::optional<double> ratio;
    std::optional<double> goal; // the ratio to stay at or below; none when only reported
    bool goalIsFloor = false;   // the ratio to reach at least, instead
};

void PrintTable(const std::vector<TableRow> &rows);

// "212 ns", "3.4 us", "1.25 ms", "41.2 MiB".
std::string Duration(double nanoseconds);
std::string Size(double bytes);
