#include "vcd_writer.h"

#include "line_syntax.h"

#include <cstdio>

namespace ntsim::tool {
namespace {

constexpr unsigned kCodeBase = '~' - '!' + 1;
constexpr unsigned kLineVariables = kLineCount;
constexpr unsigned kVariablesPerBoard = kLineCount + 4 + 8 + 2;

} // namespace

std::string VcdCode(unsigned index)
{
    std::string code;
    do {
        code += static_cast<char>('!' + index % kCodeBase);
        index /= kCodeBase;
    } while (index);
    return code;
}

VcdWriter::VcdWriter(std::ostream &out, std::span<const Board> boards, uint64_t startNanoseconds,
                     std::string_view comment, bool vectors)
    : out_(out), origin_(startNanoseconds), vectors_(vectors)
{
    char began[64];
    snprintf(began, sizeof began, "%.6f", static_cast<double>(startNanoseconds) / 1e9);
    out_ << "$comment " << comment << "; time 0 is " << began << " s of the host's clock $end\n$timescale 1 us $end\n";
    // The one-bit variables of every board first, then the vectors: a reader's channels in the
    // same order with or without them.
    unsigned code = 0;
    for (const Board &board : boards) {
        boards_.push_back(Dumped{board.board, board.levels, board.lineNames, board.portNames});
        boards_.back().firstCode = code;
        code += kVariablesPerBoard;
    }
    for (Dumped &board : boards_) {
        board.firstVector = code;
        code += vectors_ ? kPortCount + 2 : 0;
    }
    for (const Dumped &board : boards_) {
        const std::string prefix = "board" + std::to_string(board.board) + "_";
        unsigned bit = board.firstCode;
        auto var = [&](unsigned width, unsigned at, const std::string &name, const char *range = "",
                       const std::string &given = "") {
            out_ << "$var wire " << width << ' ' << VcdCode(at) << ' ' << prefix << name
                 << (given.empty() ? "" : "_" + given) << range << " $end\n";
        };
        out_ << "$scope module board" << board.board << " $end\n";
        for (unsigned index = 0; index < kLineCount; ++index)
            var(1, bit++, LineName(index / Ppi8255::kBitsPerPort, index % Ppi8255::kBitsPerPort), "",
                board.lineNames[index]);
        for (unsigned port = 0; vectors_ && port < kPortCount; ++port)
            var(Ppi8255::kBitsPerPort, board.firstVector + port, PortName(port), " [7:0]", board.portNames[port]);
        out_ << "$scope module bus $end\n";
        for (unsigned a = 0; a < kAddressLines; ++a)
            var(1, bit++, "a" + std::to_string(a));
        for (unsigned d = 0; d < kDataLines; ++d)
            var(1, bit++, "d" + std::to_string(d));
        var(1, bit++, "rd");
        var(1, bit++, "wr");
        if (vectors_) {
            var(kAddressLines, board.firstVector + kPortCount, "address", " [3:0]");
            var(kDataLines, board.firstVector + kPortCount + 1, "data", " [7:0]");
        }
        out_ << "$upscope $end\n$upscope $end\n";
    }
    out_ << "$enddefinitions $end\n#" << time_ << "\n$dumpvars\n";
    for (const Dumped &board : boards_) {
        for (unsigned index = 0; index < kLineCount; ++index)
            Bit(board.firstCode + index, board.levels[index]);
        for (unsigned other = kLineVariables; other < kVariablesPerBoard; ++other)
            Bit(board.firstCode + other, 0);
        for (unsigned port = 0; vectors_ && port < kPortCount; ++port)
            PortVector(board, port);
        if (vectors_) {
            Vector(board.firstVector + kPortCount, 0, kAddressLines);
            Vector(board.firstVector + kPortCount + 1, 0, kDataLines);
        }
    }
    out_ << "$end\n";
}

uint64_t VcdWriter::Microseconds(uint64_t nanoseconds) const
{
    return nanoseconds > origin_ ? (nanoseconds - origin_) / 1000 : 0;
}

VcdWriter::Dumped *VcdWriter::Find(unsigned board)
{
    for (Dumped &dumped : boards_)
        if (dumped.board == board)
            return &dumped;
    return nullptr;
}

void VcdWriter::Advance(uint64_t time)
{
    if (time > time_) {
        time_ = time;
        out_ << '#' << time_ << '\n';
    }
}

void VcdWriter::Bit(unsigned code, unsigned value)
{
    out_ << (value ? '1' : '0') << VcdCode(code) << '\n';
}

void VcdWriter::Vector(unsigned code, unsigned value, unsigned width)
{
    out_ << 'b';
    for (unsigned bit = width; bit-- > 0;)
        out_ << (((value >> bit) & 1) ? '1' : '0');
    out_ << ' ' << VcdCode(code) << '\n';
}

void VcdWriter::PortVector(const Dumped &board, unsigned port)
{
    unsigned value = 0;
    for (unsigned bit = 0; bit < Ppi8255::kBitsPerPort; ++bit)
        value |= static_cast<unsigned>(board.levels[port * Ppi8255::kBitsPerPort + bit]) << bit;
    Vector(board.firstVector + port, value, Ppi8255::kBitsPerPort);
}

void VcdWriter::EndStrobesUntil(uint64_t time)
{
    for (;;) {
        Dumped *first = nullptr;
        for (Dumped &board : boards_)
            if (board.strobeHigh && board.strobeFalls <= time && (!first || board.strobeFalls < first->strobeFalls))
                first = &board;
        if (!first)
            return;
        Advance(first->strobeFalls);
        first->strobeHigh = false;
        Bit(first->firstCode + kLineVariables + kAddressLines + kDataLines + (first->strobeIsWrite ? 1 : 0), 0);
    }
}

void VcdWriter::LineChanged(uint64_t nanoseconds, unsigned board, unsigned port, unsigned bit, uint8_t level)
{
    Dumped *dumped = Find(board);
    if (!dumped || port >= kPortCount || bit >= Ppi8255::kBitsPerPort)
        return;
    uint64_t time = std::max(Microseconds(nanoseconds), time_);
    EndStrobesUntil(time);
    Advance(time);
    unsigned index = port * Ppi8255::kBitsPerPort + bit;
    dumped->levels[index] = level ? 1 : 0;
    Bit(dumped->firstCode + index, dumped->levels[index]);
    if (vectors_)
        PortVector(*dumped, port);
}

void VcdWriter::Cycle(uint64_t nanoseconds, unsigned board, unsigned offset, uint8_t value, bool write)
{
    Dumped *dumped = Find(board);
    if (!dumped)
        return;
    uint64_t time = std::max(Microseconds(nanoseconds), time_);
    // The strobe of the board's last cycle must be seen low before it rises again.
    if (dumped->strobeHigh)
        time = std::max(time, dumped->strobeFalls + 1);
    EndStrobesUntil(time);
    Advance(time);
    unsigned code = dumped->firstCode + kLineVariables;
    for (unsigned a = 0; a < kAddressLines; ++a, ++code)
        if (((offset ^ dumped->address) >> a) & 1)
            Bit(code, (offset >> a) & 1);
    for (unsigned d = 0; d < kDataLines; ++d, ++code)
        if (((value ^ dumped->data) >> d) & 1)
            Bit(code, (value >> d) & 1);
    if (vectors_ && (offset & 0xF) != dumped->address)
        Vector(dumped->firstVector + kPortCount, offset, kAddressLines);
    if (vectors_ && value != dumped->data)
        Vector(dumped->firstVector + kPortCount + 1, value, kDataLines);
    dumped->address = offset & ((1u << kAddressLines) - 1);
    dumped->data = value;
    Bit(code + (write ? 1 : 0), 1);
    dumped->strobeHigh = true;
    dumped->strobeIsWrite = write;
    dumped->strobeFalls = time + 1;
}

void VcdWriter::Finish(uint64_t nanoseconds)
{
    EndStrobesUntil(UINT64_MAX);
    uint64_t end = std::max(Microseconds(nanoseconds), time_);
    if (end == time_)
        ++end; // a viewer shows the last values for a while, not for no time at all
    Advance(end);
    out_.flush();
}

} // namespace ntsim::tool
