// The libraries loaded in this process, by the paths that the loader gave them.
#pragma once

#include <link.h>

#include <string>
#include <vector>

inline std::vector<std::string> LoadedLibraries()
{
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (info->dlpi_name != nullptr && *info->dlpi_name != '\0')
                static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

// The path of the loaded library whose file name begins with `prefix`, or "" when none is loaded.
inline std::string LoadedLibrary(const std::string &prefix)
{
    for (const std::string &path : LoadedLibraries())
        if (path.compare(path.rfind('/') + 1, prefix.size(), prefix) == 0)
            return path;
    return {};
}
