// The fuzzer's input read as a stream of small numbers. Past the end every read gives zeros, so
// that any input, the empty one included, is a whole program of calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

class ByteStream {
public:
    ByteStream(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return position_ >= size_; }

    uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }

    uint16_t Word()
    {
        uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }

    uint32_t Dword()
    {
        uint32_t low = Word();
        return low | uint32_t{Word()} << 16;
    }

    void Bytes(uint8_t *out, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            out[i] = Byte();
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

// A broken invariant is a finding: say which, and stop so that the fuzzer keeps the input.
[[noreturn]] inline void Broken(const char *invariant, const char *file, int line)
{
    std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, invariant);
    std::abort();
}

#define FUZZ_CHECK(...) ((__VA_ARGS__) ? (void)0 : Broken(#__VA_ARGS__, __FILE__, __LINE__))
