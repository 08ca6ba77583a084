// The process's time: the tick count and sleeps, on the machine's clock.
#include <windows.h>

#include <ntsim/clock.h>

extern "C" DWORD WINAPI GetTickCount(void)
{
    return DWORD(ntsim::clock::Now() / ntsim::clock::kMillisecond);
}

extern "C" void WINAPI Sleep(DWORD dwMilliseconds)
{
    using ntsim::clock::Time;
    const Time deadline = dwMilliseconds == INFINITE ? ntsim::clock::kNever
                                                     : ntsim::clock::Now() + Time(dwMilliseconds) * ntsim::clock::kMillisecond;
    ntsim::clock::SleepUntil(deadline);
}
