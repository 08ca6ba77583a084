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

// Says the cores this run may use and the machine's load, then the table.
void PrintTable(const std::vector<TableRow> &rows);

// "212 ns", "3.4 us", "1.25 ms", "41.2 MiB".
std::string Duration(double nanoseconds);
std::string Size(double bytes);

// The least, the median and the most of a measurement's repetitions.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
    bool Measured() const { return median > 0; }
};
Spread SpreadOf(std::vector<double> values);
// "212 ns (208-230 ns)": the median, then the least and the most, written by `unit`.
std::string Spelled(const Spread &spread, std::string (*unit)(double) = Duration);

// The cores that this process may run on, and a set of `count` of them from the end of that
// list (empty when there are fewer): the busiest cores of a shared machine tend to be the first.
std::vector<int> AllowedCores();
std::vector<int> LastCores(size_t count);
// "2 cores (13,14)".
std::string CoresNamed(const std::vector<int> &cores);
