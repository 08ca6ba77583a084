// The Python package's rows: 1,000 drives and reads of the lines from Python on one connection
// beside the same work as 2,000 processes of ntsim's commands, on one host, in turns; and the
// wall time of the pytest examples. python_host_bench.py measures, this makes the rows.
#include "table.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::map<std::string, std::vector<double>> Measure()
{
    const std::string command = std::string("PYTHONPATH=" ZARN_PYTHON_TREE " MIRROR_PROGRAM=" MIRROR_PROGRAM " " ZARN_PYTHON3
                                            " " PYTHON_BENCH " " NTSIM_PROGRAM " " PYTEST_EXAMPLES);
    std::map<std::string, std::vector<double>> measured;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return measured;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        for (double value; words >> value;)
            measured[name].push_back(value);
    }
    if (pclose(pipe) != 0)
        fprintf(stderr, "zarn_bench: %s failed\n", PYTHON_BENCH);
    return measured;
}

} // namespace

std::vector<TableRow> PythonRows()
{
    auto measured = Measure();
    Spread pairs = SpreadOf(measured["python_pairs"]);
    Spread tools = SpreadOf(measured["tool_processes"]);
    Spread examples = SpreadOf(measured["examples"]);
    std::vector<TableRow> rows;
    if (!pairs.Measured() || !tools.Measured())
        return rows;
    // The ratio says how many times faster Python is: at least 20.
    TableRow row{"1,000 set+read pairs from Python on one connection (times faster)", Spelled(pairs),
                 "2,000 ntsim set and lines processes, " + Duration(tools.median), tools.median / pairs.median, 20};
    row.goalIsFloor = true;
    rows.push_back(row);
    if (examples.Measured())
        rows.push_back({"the pytest examples, wall time (pytest's start to its end)", Spelled(examples),
                        "a budget of 2 s", examples.median / 2e9, 1.0});
    return rows;
}
