// Bounds-checked little-endian reading of resource data.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ntsim::res {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t Offset() const { return offset_; }
    size_t Remaining() const { return bytes_.size() - offset_; }

    bool Skip(size_t count)
    {
        if (count > Remaining())
            return false;
        offset_ += count;
        return true;
    }

    bool PeekU16(uint16_t &value) const
    {
        if (Remaining() < 2)
            return false;
        value = uint16_t(bytes_[offset_] | bytes_[offset_ + 1] << 8);
        return true;
    }

    bool ReadU16(uint16_t &value)
    {
        return PeekU16(value) && Skip(2);
    }

    bool ReadU32(uint32_t &value)
    {
        uint16_t low = 0, high = 0;
        if (Remaining() < 4 || !ReadU16(low) || !ReadU16(high))
            return false;
        value = uint32_t(low) | uint32_t(high) << 16;
        return true;
    }

    // A null-terminated UTF-16 string; the terminator is consumed, not stored.
    bool ReadString(std::u16string &text)
    {
        text.clear();
        for (uint16_t c = 0;;) {
            if (!ReadU16(c))
                return false;
            if (c == 0)
                return true;
            text.push_back(char16_t(c));
        }
    }

    // Moves to the next multiple of `alignment`, counted from `origin` bytes before the start.
    bool AlignTo(size_t alignment, size_t origin = 0)
    {
        size_t absolute = origin + offset_;
        size_t padding = (alignment - absolute % alignment) % alignment;
        if (padding > Remaining())
            return false;
        offset_ += padding;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t offset_ = 0;
};

} // namespace ntsim::res
