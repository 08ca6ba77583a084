#include <ntsim/log_sink.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ntsim {
namespace {

// A write to a pipe whose reader is gone raises SIGPIPE in the writing thread. The program's own
// disposition of SIGPIPE is its business: the signal is blocked for the one write, and one that
// this write raised is taken back before it is unblocked.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

    void TakeBack()
    {
        if (wasPending_)
            return;
        const timespec now{};
        while (sigtimedwait(&pipe_, nullptr, &now) == -1 && errno == EINTR) {
        }
    }

private:
    sigset_t pipe_;
    sigset_t before_;
    bool wasPending_ = false;
};

std::string OpenError(int error)
{
    // A FIFO opened for writing without blocking says ENXIO while nobody reads it.
    return error == ENXIO ? "no process has it open for reading" : strerror(error);
}

} // namespace

std::unique_ptr<LogSink> LogSink::Open(const std::string &setting, const std::string &where, const std::string &texts,
                                       std::string &error)
{
    if (where == "-") {
        struct stat status {};
        const bool regular = fstat(STDERR_FILENO, &status) == 0 && S_ISREG(status.st_mode);
        return std::unique_ptr<LogSink>(new LogSink(setting, "standard error", texts, STDERR_FILENO, false, regular));
    }
    auto refuse = [&](const std::string &reason) {
        error = "ntsim: " + setting + ": cannot open " + where + " for appending: " + reason;
        return nullptr;
    };
    int fd = open(where.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return refuse(OpenError(errno));
    // Descriptors 0 to 2 are the standard streams, closed or not: what a program writes there
    // must not land in the log.
    if (fd <= STDERR_FILENO) {
        int above = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int dupError = errno;
        close(fd);
        if (above < 0)
            return refuse(strerror(dupError));
        fd = above;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        const int statError = errno;
        close(fd);
        return refuse(strerror(statError));
    }
    // Opened without waiting, written as a stream: a slow reader of a FIFO holds the writer back.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<LogSink>(new LogSink(setting, where, texts, fd, true, S_ISREG(status.st_mode)));
}

LogSink::LogSink(std::string setting, std::string name, std::string texts, int fd, bool owned, bool regular)
    : setting_(std::move(setting)), name_(std::move(name)), texts_(std::move(texts)), fd_(fd), owned_(owned),
      regular_(regular)
{
}

LogSink::~LogSink()
{
    Flush();
    if (lost_ != 0)
        fprintf(stderr, "ntsim: %s: %llu %s could not be written to %s\n", setting_.c_str(),
                static_cast<unsigned long long>(lost_), texts_.c_str(), name_.c_str());
    if (owned_)
        close(fd_);
}

void LogSink::Append(std::string_view text, uint64_t count)
{
    const size_t lastEnd = text.rfind('\n');
    if (lastEnd == std::string_view::npos) {
        held_.append(text);
        heldTexts_ += count;
        if (held_.size() > kLongestLine)
            Flush();
        return;
    }
    // The texts whose ends come in this write are counted with it; what follows the last line
    // end is the start of a line still held.
    const uint64_t written = heldTexts_ + count;
    if (held_.empty()) {
        WriteLines(text.substr(0, lastEnd + 1), written);
    } else {
        held_.append(text.substr(0, lastEnd + 1));
        WriteLines(held_, written);
    }
    held_.assign(text.substr(lastEnd + 1));
    heldTexts_ = 0;
}

void LogSink::Flush()
{
    if (held_.empty())
        return;
    WriteLines(held_, heldTexts_);
    held_.clear();
    heldTexts_ = 0;
}

void LogSink::ForgetHeld()
{
    held_.clear();
    heldTexts_ = 0;
    lost_ = 0;
}

void LogSink::WriteLines(std::string_view lines, uint64_t count)
{
    if (lines.empty())
        return;
    // A regular file opened for appending takes each write whole at its end. A pipe keeps a
    // write whole only up to PIPE_BUF bytes: longer ones go in pieces that end at a line's end.
    if (regular_ || lines.size() <= PIPE_BUF) {
        if (!WriteAll(lines))
            Failed(errno, count);
        return;
    }
    while (!lines.empty()) {
        size_t end = lines.size();
        if (end > PIPE_BUF) {
            // The last line end within PIPE_BUF, or else the end of a longer first line.
            size_t lineEnd = lines.rfind('\n', PIPE_BUF - 1);
            if (lineEnd == std::string_view::npos)
                lineEnd = lines.find('\n', PIPE_BUF);
            end = lineEnd == std::string_view::npos ? lines.size() : lineEnd + 1;
        }
        if (!WriteAll(lines.substr(0, end))) {
            Failed(errno, count);
            return;
        }
        lines.remove_prefix(end);
    }
}

bool LogSink::WriteAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t wrote;
        int error;
        if (regular_) {
            wrote = write(fd_, bytes.data(), bytes.size());
            error = errno;
        } else {
            SigpipeHeld held;
            wrote = write(fd_, bytes.data(), bytes.size());
            error = errno;
            if (wrote < 0 && error == EPIPE)
                held.TakeBack();
        }
        if (wrote < 0) {
            if (error == EINTR)
                continue;
            if (error == EAGAIN) {
                // Standard error may have been left non-blocking by whoever shares it.
                pollfd ready{fd_, POLLOUT, 0};
                poll(&ready, 1, -1);
                continue;
            }
            errno = error;
            return false;
        }
        if (wrote == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
    return true;
}

void LogSink::Failed(int error, uint64_t count)
{
    lost_ += count;
    if (failureSaid_)
        return;
    failureSaid_ = true;
    fprintf(stderr, "ntsim: %s: cannot write to %s: %s\n", setting_.c_str(), name_.c_str(), strerror(error));
}

} // namespace ntsim
