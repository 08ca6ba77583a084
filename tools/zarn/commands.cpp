#include "commands.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <thread>

namespace zarn {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int)
{
    g_interrupted = 1;
}

int Worse(int a, int b)
{
    return std::max(a, b);
}

} // namespace

int Info(BoardSession &board, FILE *out, Output output)
{
    Zarn_BOARD_INFO info;
    if (!board.Describe(info))
        return kFailed;
    const unsigned base = info.Base, irq = info.IRQ, adapter = info.AdapterID, direction = info.Direction,
                   slot = info.Slot;
    if (output == Output::Json)
        std::fprintf(out, "{\"Base\":%u,\"IRQ\":%u,\"AdapterID\":%u,\"Enabled\":%s,\"Direction\":%u,\"Slot\":%u}\n", base,
                     irq, adapter, info.Enabled ? "true" : "false", direction, slot);
    else
        std::fprintf(out, "Base=0x%x IRQ=%u AdapterID=0x%x Enabled=%u Direction=0x%02x Slot=%u\n", base, irq, adapter,
                     static_cast<unsigned>(info.Enabled), direction, slot);
    return kSucceeded;
}

int Read(BoardSession &board, const std::vector<BYTE> &ports, FILE *out, char separator, Output output)
{
    // Every port is read before anything is printed, so that a failed read prints no value.
    std::string line;
    for (BYTE port : ports) {
        BYTE value;
        if (!board.Read(port, value))
            return kFailed;
        if (output == Output::Json) {
            char member[16];
            std::snprintf(member, sizeof member, "%c\"%c\":%u", line.empty() ? '{' : ',', PortName(port),
                          static_cast<unsigned>(value));
            line += member;
            continue;
        }
        if (!line.empty())
            line += separator;
        line += FormatPortValue(port, value);
    }
    if (output == Output::Json)
        line += '}';
    std::fprintf(out, "%s\n", line.c_str());
    return kSucceeded;
}

int Direction(BoardSession &board, BYTE controlWord)
{
    return board.SetDirection(controlWord) ? kSucceeded : kFailed;
}

int Write(BoardSession &board, const std::vector<PortValue> &writes)
{
    for (const PortValue &write : writes)
        if (!board.Write(write))
            return kFailed;
    return kSucceeded;
}

int Watch(BoardSession &board, const std::vector<BYTE> &ports, const WatchSettings &settings, FILE *out)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::vector<BYTE> values(ports.size());
    for (size_t i = 0; i < ports.size(); ++i)
        if (!board.Read(ports[i], values[i]))
            return kFailed;
    for (size_t i = 0; i < ports.size(); ++i)
        std::fprintf(out, "%s\n", FormatPortValue(ports[i], values[i]).c_str());
    std::fflush(out);

    // The board is open by now, so this handler is the last one set: SIGINT and SIGTERM end the
    // watch and the program as usual, with the board closed and status 0.
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    unsigned changes = 0;
    Clock::time_point next = start;
    while (!g_interrupted && (settings.count == 0 || changes < settings.count)) {
        next += std::chrono::milliseconds(settings.intervalMs);
        std::this_thread::sleep_until(next);
        if (g_interrupted)
            break;
        for (size_t i = 0; i < ports.size() && (settings.count == 0 || changes < settings.count); ++i) {
            BYTE value;
            if (!board.Read(ports[i], value))
                return kFailed;
            if (value == values[i])
                continue;
            double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::fprintf(out, "%.3f %c 0x%02x->0x%02x\n", seconds, PortName(ports[i]), values[i], value);
            std::fflush(out);
            values[i] = value;
            ++changes;
        }
    }
    return kSucceeded;
}

namespace {

// A command that prints its values prints "error" in their place when it fails.
int ValuesOrError(int status, FILE *out)
{
    if (status == kFailed)
        std::fprintf(out, "error\n");
    return status;
}

int OkOrError(int status, FILE *out)
{
    std::fprintf(out, "%s\n", status == kSucceeded ? "ok" : "error");
    return status;
}

// The longest shell line, its newline not counted: far longer than any command needs.
constexpr size_t kMaxShellLine = 1024;

// One shell line's command: prints its line of result, or sets `error` and returns kUsage.
int RunShellCommand(BoardSession &board, const std::string &command, const std::vector<std::string> &arguments,
                    FILE *out, std::string &error)
{
    std::vector<BYTE> ports;
    std::vector<PortValue> writes;
    if (command == "info") {
        if (arguments.empty())
            return ValuesOrError(Info(board, out), out);
        error = "info takes no arguments";
    } else if (command == "read") {
        if (arguments.empty())
            error = "read needs a PORT";
        else if (ParsePorts(arguments, ports, error))
            return ValuesOrError(Read(board, ports, out, ' '), out);
    } else if (command == "dir") {
        if (arguments.empty())
            error = "dir needs a WORD or PORT=DIR";
        else if (std::optional<BYTE> word = ParseDirection(arguments, error))
            return OkOrError(Direction(board, *word), out);
    } else if (command == "write") {
        if (arguments.empty())
            error = "write needs a PORT=VALUE";
        else if (ParseWrites(arguments, writes, error))
            return OkOrError(Write(board, writes), out);
    } else {
        error = command + ": no such command (info, read, dir, write)";
    }
    return kUsage;
}

} // namespace

int Shell(BoardSession &board, FILE *in, FILE *out, FILE *err)
{
    int status = kSucceeded;
    char buffer[kMaxShellLine + 2]; // the line, its newline and the terminating NUL
    for (unsigned lineNumber = 1; std::fgets(buffer, sizeof buffer, in) != nullptr; ++lineNumber) {
        size_t length = std::strlen(buffer);
        if (length == sizeof buffer - 1 && buffer[length - 1] != '\n') {
            // Nothing of an over-long line runs: its tail is no command of its own.
            for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
            }
            std::fprintf(err, "zarn: shell: line %u: longer than %zu characters\n", lineNumber, kMaxShellLine);
            std::fprintf(out, "error\n");
            std::fflush(out);
            status = Worse(status, kUsage);
            continue;
        }
        std::istringstream line(buffer);
        std::string command;
        std::vector<std::string> arguments;
        line >> command;
        for (std::string word; line >> word;)
            arguments.push_back(word);
        if (command.empty())
            continue;
        std::string error;
        int result = RunShellCommand(board, command, arguments, out, error);
        if (result == kUsage) {
            std::fprintf(err, "zarn: shell: line %u: %s\n", lineNumber, error.c_str());
            std::fprintf(out, "error\n");
        }
        std::fflush(out);
        status = Worse(status, result);
    }
    return status;
}

} // namespace zarn
