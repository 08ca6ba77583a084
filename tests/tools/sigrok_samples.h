// A value change dump as a waveform tool reads it: sigrok-cli turns it into one row of channel
// values per time unit, and the board's bus is decoded from its strobes as a logic analyser
// decodes it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace ntsim::test {

// A board's variables in the dump, in order: its 24 lines, a0..a3, d0..d7, rd, wr.
inline constexpr unsigned kVariablesPerBoard = 24 + 4 + 8 + 2;
inline constexpr unsigned kAddressLine0 = 24, kDataLine0 = 28, kReadStrobe = 36, kWriteStrobe = 37;

struct Samples {
    std::vector<std::string> names;
    std::vector<std::vector<int>> rows;
    int At(size_t row, unsigned channel) const { return rows.at(row).at(channel); }
};

// `options` go to the reader: "compress=4" shortens idle stretches to 4 samples.
inline Samples ReadWithSigrok(const std::filesystem::path &file, const std::string &options = "")
{
    std::string command = std::string(SIGROK_CLI) + " -I vcd" + (options.empty() ? "" : ":" + options) + " -i " +
                          file.string() + " -O csv 2>&1";
    Samples samples;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return samples;
    std::string text;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << text.substr(0, 2000);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("; Channels", 0) == 0) {
            std::istringstream names(line.substr(line.find(':') + 1));
            for (std::string name; std::getline(names, name, ',');)
                samples.names.push_back(name.substr(name.find_first_not_of(' ')));
            continue;
        }
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
            continue;
        std::vector<int> row;
        for (char c : line)
            if (c == '0' || c == '1')
                row.push_back(c - '0');
        samples.rows.push_back(row);
    }
    return samples;
}

struct DecodedCycle {
    size_t row;
    unsigned offset;
    unsigned value;
    bool write;
    bool operator==(const DecodedCycle &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const DecodedCycle &c)
{
    return out << "{row " << c.row << ", offset " << c.offset << ", 0x" << std::hex << c.value << std::dec
               << (c.write ? ", write}" : ", read}");
}

// The cycles of one board: address and data where a strobe rises.
inline std::vector<DecodedCycle> DecodeBus(const Samples &samples, unsigned board)
{
    std::vector<DecodedCycle> cycles;
    unsigned first = board * kVariablesPerBoard;
    for (size_t row = 0; row < samples.rows.size(); ++row) {
        for (unsigned strobe : {kReadStrobe, kWriteStrobe}) {
            bool before = row > 0 && samples.At(row - 1, first + strobe);
            if (!samples.At(row, first + strobe) || before)
                continue;
            unsigned offset = 0, value = 0;
            for (unsigned a = 0; a < 4; ++a)
                offset |= samples.At(row, first + kAddressLine0 + a) << a;
            for (unsigned d = 0; d < 8; ++d)
                value |= samples.At(row, first + kDataLine0 + d) << d;
            cycles.push_back({row, offset, value, strobe == kWriteStrobe});
        }
    }
    return cycles;
}

// The level of a board's port at a row, bit 0 first.
inline unsigned PortAt(const Samples &samples, size_t row, unsigned board, unsigned port)
{
    unsigned value = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
        value |= samples.At(row, board * kVariablesPerBoard + port * 8 + bit) << bit;
    return value;
}

} // namespace ntsim::test
