/*
 * Adds up the on-CPU time of each thread listed under the process's /proc task folder, giving no
 * total if a thread still present cannot be read.
 */
#include "cpu_time.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>

std::optional<double> CpuTime(pid_t pid)
{
    double total = 0;
    int threads = 0;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *folder = opendir(tasks.c_str());
    if (folder == nullptr)
        return std::nullopt;
    bool readAll = true;
    while (dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        double onCpu = 0;
        // The first field is nanoseconds on the CPU; a thread that ended after being listed fails
        // here and is left out.
        if (stat >> onCpu) {
            total += onCpu;
            ++threads;
        } else if (access((tasks + "/" + entry->d_name).c_str(), F_OK) == 0) {
            readAll = false; // a thread that is still there and says nothing
        }
    }
    closedir(folder);
    if (!readAll || threads == 0)
        return std::nullopt;
    return total;
}
