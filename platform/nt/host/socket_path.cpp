// Where the default host's socket lies, and the checks on its folder.
#include <ntsim/host.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ntsim::host {

std::string DefaultSocketPath()
{
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/ntsim/default.sock";
    return "/tmp/ntsim-" + std::to_string(geteuid()) + "/default.sock";
}

bool PrepareDefaultFolder(const std::string &socketPath, std::string &error)
{
    std::string folder = socketPath.substr(0, socketPath.rfind('/'));
    if (folder.empty())
        folder = "/";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    // lstat: a link planted in /tmp by someone else must not lead the socket elsewhere.
    struct stat status{};
    if (lstat(folder.c_str(), &status) != 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = folder + ": not a folder";
        return false;
    }
    if (status.st_uid != geteuid()) {
        error = folder + ": belongs to user id " + std::to_string(status.st_uid) + ", not to this user";
        return false;
    }
    if ((status.st_mode & 077) != 0) {
        error = folder + ": others may enter it (mode " + std::to_string((status.st_mode >> 6) & 7) +
                std::to_string((status.st_mode >> 3) & 7) + std::to_string(status.st_mode & 7) + "), it must be 0700";
        return false;
    }
    return true;
}

std::string PidFilePath(const std::string &socketPath)
{
    const std::string suffix = ".sock";
    if (socketPath.size() > suffix.size() && socketPath.ends_with(suffix))
        return socketPath.substr(0, socketPath.size() - suffix.size()) + ".pid";
    return socketPath + ".pid";
}

} // namespace ntsim::host
