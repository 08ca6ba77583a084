// What a thread that spins on a word does between two looks: it tells the processor that it
// waits, so that the core's other thread runs and the look costs less power. A processor without
// such a hint just loops.
#pragma once

namespace ntsim {

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield" ::: "memory");
#endif
}

} // namespace ntsim
