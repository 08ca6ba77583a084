// Programs that the tests start: their output gathered, their end awaited with a limit, so that
// a hang fails a test instead of stopping it, and each ended by its own pid.
#pragma once

#include "files.h"
#include "spawn_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A started program: standard output through a pipe, standard error into a file.
class Process {
public:
    // `environment` is added to this process's own, replacing variables of the same name; a
    // value of nullopt takes a variable out.
    Process(const std::vector<std::string> &argv, const std::map<std::string, std::optional<std::string>> &environment,
            const fs::path &errFile)
    {
        ntsim::SpawnEnvironment merged;
        for (const auto &[name, value] : environment) {
            if (value)
                merged.Set(name, *value);
            else
                merged.Unset(name);
        }
        ntsim::SpawnArguments args(argv);

        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (posix_spawnp(&pid_, args.Program(), &actions, nullptr, args.Argv(), merged.Envp()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        out_ = ends[0];
    }
    ~Process()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0)
            close(out_);
    }
    Process(const Process &) = delete;

    pid_t Pid() const { return pid_; }

    // The next line of standard output, or "" when none comes within `limit`.
    std::string Line(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Fill(static_cast<int>(left.count())))
                return "";
        }
    }

    // Everything the program writes on standard output until it closes it.
    std::string RestOfOutput(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Fill(static_cast<int>(left.count())))
                break;
        }
        std::string rest;
        rest.swap(buffer_);
        return rest;
    }

    // The exit status (128 + N for signal N), or -1 when it does not end within `limit`.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        if (ended_)
            return status_;
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                ended_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            if (done < 0 || std::chrono::steady_clock::now() >= deadline)
                return -1;
            usleep(2000);
        }
    }

    void Signal(int signal) { kill(pid_, signal); }

private:
    bool Fill(int milliseconds)
    {
        pollfd watched{out_, POLLIN, 0};
        if (poll(&watched, 1, milliseconds) <= 0)
            return false;
        char chunk[4096];
        ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        buffer_.append(chunk, static_cast<size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    bool ended_ = false;
    int status_ = -1;
};

// A connection of the test's own, to say what no program of the platform would.
inline int Connect(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}
