// Room for the copies that a device control's transfer makes of its buffers: requests of this
// system carry a few bytes, which stay in the object that transfers them, off the heap; a larger
// buffer comes from the heap. The kernel's system buffer and a caller's probed copies take their
// room here alike.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace ntsim {

template <size_t kSlots>
class ScratchSpace {
public:
    static constexpr size_t kSmallSize = 256;

    // Room for `size` bytes, 16-byte aligned, for as long as this lives; each call takes room of
    // its own, at most kSlots calls. Null when a large one cannot be had.
    [[gnu::always_inline]] unsigned char *Take(size_t size)
    {
        if constexpr (kSlots == 1)
            return size <= kSmallSize ? small_[0] : TakeLarge(size);
        else
            return size <= kSmallSize ? small_[smallUsed_++] : TakeLarge(size);
    }

private:
    unsigned char *TakeLarge(size_t size)
    {
        std::unique_ptr<unsigned char[]> &large = large_[kSlots == 1 ? 0 : largeUsed_++];
        large.reset(new (std::nothrow) unsigned char[size]);
        return large.get();
    }

    alignas(16) unsigned char small_[kSlots][kSmallSize];
    size_t smallUsed_ = 0;
    size_t largeUsed_ = 0;
    std::unique_ptr<unsigned char[]> large_[kSlots];
};

} // namespace ntsim
