/*
 * Opens the target of a trace, writes bytes to it in full and closes or discards it. Open decides
 * whether the file is new or was there before, and the later calls act on that: the first Write
 * empties an old regular file, and Discard unlinks only a new one.
 */
#include "trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ntsim::tool {
namespace {

std::string Failure(const char *what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

TraceFile::~TraceFile()
{
    // Leaves the standard streams open; the -1 of a closed target falls under this test too.
    if (fd_ > STDERR_FILENO)
        close(fd_);
}

bool TraceFile::Open(const std::string &name, std::string &why)
{
    name_ = name;
    if (IsStandardOutput()) {
        fd_ = STDOUT_FILENO;
        return true;
    }
    // O_EXCL makes the open fail on a name that exists, so success proves that the file is new.
    fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created_ = fd_ >= 0;
    if (fd_ < 0 && errno == EEXIST) {
        // Not ours: a FIFO without a reader answers at once instead of holding the command.
        fd_ = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 && errno == ENXIO) {
            why = "a FIFO that nobody reads";
            return false;
        }
        struct stat status{};
        truncate_ = fd_ >= 0 && fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
        // Only the open had to be non-blocking; later writes should wait for a slow reader and not
        // fail with EAGAIN.
        if (fd_ >= 0)
            fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    }
    if (fd_ < 0) {
        why = Failure("cannot write it", errno);
        return false;
    }
    return true;
}

bool TraceFile::Write(std::string_view bytes, std::string &why)
{
    // A file that was there keeps what it held until the trace really begins.
    if (truncate_ && ftruncate(fd_, 0) != 0) {
        why = Failure("cannot write it", errno);
        return false;
    }
    truncate_ = false;
    while (!bytes.empty()) {
        ssize_t written = write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in for it.
            why = Failure("cannot write it", written < 0 ? errno : EIO);
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool TraceFile::Close(std::string &why)
{
    int fd = fd_;
    // Cleared first, so that the destructor can't close the same number again, even after a failed
    // close.
    fd_ = -1;
    if (fd <= STDERR_FILENO)
        return true;
    if (close(fd) != 0) {
        why = Failure("cannot write it", errno);
        return false;
    }
    return true;
}

void TraceFile::Discard()
{
    std::string ignored;
    Close(ignored);
    if (created_)
        unlink(name_.c_str());
    created_ = false;
}

} // namespace ntsim::tool
