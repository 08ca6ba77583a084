#include "table.h"

std::vector<TableRow> StartupRows()
{
    return {};
}
