// Events and waits of the kernel. One lock guards every event's state, as the dispatcher's
// database does; a wait with a timeout waits on the machine's clock, so that on a virtual clock it
// ends exactly at its due time, when an advance reaches it.
#include <ntddk.h>

#include "kernel_state.h"
#include "system_time.h"

#include <ntsim/clock.h>

#include <condition_variable>
#include <mutex>

namespace {

// The dispatcher's lock and its waits are the kernel's (kernel_state.h), never destroyed: a
// driver's thread may wait while the process ends.
using ntsim::kernel::detail::Kernel;

// The clock's time at which a timeout given in the platform's form ends; kNever for none.
ntsim::clock::Time Deadline(const LARGE_INTEGER *timeout)
{
    using ntsim::clock::Time;
    const Time now = ntsim::clock::Now();
    if (timeout == nullptr)
        return ntsim::clock::kNever;
    if (timeout->QuadPart > 0) { // a system time
        const LONGLONG left = timeout->QuadPart - ntsim::kernel::SystemTimeNow();
        return left > 0 ? now + Time(left) * 100 : now;
    }
    return now + Time(-timeout->QuadPart) * 100;
}

} // namespace

extern "C" VOID NTAPI KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State)
{
    std::lock_guard guard(Kernel().dispatcher);
    Event->Type = Type;
    Event->SignalState = State ? 1 : 0;
}

extern "C" LONG NTAPI KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN)
{
    std::lock_guard guard(Kernel().dispatcher);
    const LONG previous = Event->SignalState;
    Event->SignalState = 1;
    Kernel().signalled.notify_all();
    return previous;
}

extern "C" VOID NTAPI KeClearEvent(PRKEVENT Event)
{
    std::lock_guard guard(Kernel().dispatcher);
    Event->SignalState = 0;
}

extern "C" LONG NTAPI KeReadStateEvent(PRKEVENT Event)
{
    std::lock_guard guard(Kernel().dispatcher);
    return Event->SignalState;
}

extern "C" NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                                                PLARGE_INTEGER Timeout)
{
    auto *event = static_cast<PRKEVENT>(Object);
    const ntsim::clock::Time deadline = Deadline(Timeout);
    std::unique_lock guard(Kernel().dispatcher);
    for (;;) {
        if (event->SignalState != 0) {
            if (event->Type == SynchronizationEvent)
                event->SignalState = 0;
            return STATUS_SUCCESS;
        }
        if (ntsim::clock::Now() >= deadline)
            return STATUS_TIMEOUT;
        ntsim::clock::WaitUntil(guard, Kernel().signalled, deadline);
    }
}

extern "C" NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval)
{
    ntsim::clock::SleepUntil(Deadline(Interval));
    return STATUS_SUCCESS;
}
