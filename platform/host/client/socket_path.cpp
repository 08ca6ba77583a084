// Where the default host's socket lies, and the checks on its folder.
#include <ntsim/host.h>
#include <ntsim/host_client.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ntsim::host {

std::string RuntimeFolder()
{
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/' ? runtime : "";
}

std::string DefaultSocketPath()
{
    if (std::string runtime = RuntimeFolder(); !runtime.empty())
        return runtime + "/ntsim/default.sock";
    std::string path = "/tmp/ntsim-";
    path += std::to_string(geteuid());
    path += "/default.sock";
    return path;
}

SocketChoice ChooseSocket(const std::string &option)
{
    if (!option.empty())
        return {option, SocketChoice::Source::Option};
    if (const char *named = client::HostSocketPath())
        return {named, SocketChoice::Source::Environment};
    return {DefaultSocketPath(), SocketChoice::Source::Default};
}

namespace {

std::string FolderOf(const std::string &socketPath)
{
    std::string folder = socketPath.substr(0, socketPath.rfind('/'));
    if (folder.empty())
        folder.push_back('/'); // the socket lies in the root folder
    return folder;
}

bool Refuse(const std::string &folder, const std::string &why, std::string &error)
{
    // Appended piece by piece: GCC 12 at -O3 sees overlapping copies in a concatenation here.
    error = folder;
    error += ": ";
    error += why;
    return false;
}

} // namespace

bool PrepareDefaultFolder(const std::string &socketPath, std::string &error)
{
    std::string folder = FolderOf(socketPath);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Refuse(folder, std::strerror(errno), error);
    return CheckDefaultFolder(socketPath, error);
}

bool CheckDefaultFolder(const std::string &socketPath, std::string &error)
{
    std::string folder = FolderOf(socketPath);
    auto refuse = [&](const std::string &why) { return Refuse(folder, why, error); };
    // lstat: a link planted in /tmp by someone else must not lead the socket elsewhere.
    struct stat status{};
    if (lstat(folder.c_str(), &status) != 0)
        return errno == ENOENT || refuse(std::strerror(errno)); // nothing can listen in a folder not there
    if (!S_ISDIR(status.st_mode))
        return refuse("not a folder");
    if (status.st_uid != geteuid()) {
        std::string why = "belongs to user id ";
        why += std::to_string(status.st_uid);
        why += ", not to this user";
        return refuse(why);
    }
    if ((status.st_mode & 077) != 0) {
        std::string why = "others may enter it (mode ";
        for (unsigned shift : {6u, 3u, 0u})
            why += static_cast<char>('0' + ((status.st_mode >> shift) & 7));
        why += "), it must be 0700";
        return refuse(why);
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
