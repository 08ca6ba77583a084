// The kernel's time: the system time and the tick count, both read off the machine's clock. On a
// virtual clock the machine boots at midnight, 1 January 2000 (UTC), so that every run of a test
// sees the same dates; on the real clock the system time is the host computer's.
#include "system_time.h"

#include <ntsim/clock.h>

#include <time.h>

namespace {

// 100-ns units from 1 January 1601 to 1 January 1970, and to the virtual boot.
constexpr LONGLONG kUnixEpoch = 116444736000000000LL;
constexpr LONGLONG kVirtualBoot = kUnixEpoch + 946684800LL * 10'000'000;
// The interval timer's period: 10 ms.
constexpr ULONG kTimeIncrement = 100000;

LONGLONG UnitsSinceBoot()
{
    return LONGLONG(ntsim::clock::Now() / 100);
}

LONGLONG RealSystemTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return kUnixEpoch + LONGLONG(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
}

} // namespace

namespace ntsim::kernel {

LONGLONG SystemTimeNow()
{
    if (clock::CurrentKind() == clock::Kind::Virtual)
        return kVirtualBoot + UnitsSinceBoot();
    return RealSystemTime();
}

} // namespace ntsim::kernel

extern "C" VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER CurrentTime)
{
    CurrentTime->QuadPart = ntsim::kernel::SystemTimeNow();
}

extern "C" VOID NTAPI KeQueryTickCount(PLARGE_INTEGER TickCount)
{
    TickCount->QuadPart = UnitsSinceBoot() / kTimeIncrement;
}

extern "C" ULONG NTAPI KeQueryTimeIncrement(VOID)
{
    return kTimeIncrement;
}
