// The system calls as the kernel of this process serves them, for the system-call provider
// (ntsim/syscall.h) of a process that carries its own kernel. They keep the platform's order at
// exit: once the process's exit began, the exiting thread's calls fail with
// STATUS_PROCESS_IS_TERMINATING and any other thread's never return.
#pragma once

#include <stdint.h>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

// Nonzero while the kernel of this process is up and the process's exit has not begun: then
// starting it has nothing to do, and a caller that asks before every call may read this instead
// (atomically, with acquire order: it changes at boot, shutdown and exit).
extern int NtSimKernelUp;

#ifdef __cplusplus
}

namespace ntsim::kernel::embedded {

// Boots the kernel of this process on first use, from the machine file that NTSIM_MACHINE names;
// a machine file that cannot be used ends the program with status 2.
int32_t Start();
int32_t OpenFile(const char *ntPath, uint32_t desiredAccess, uint64_t *fileHandle);
// The caller's buffers are read and written through the probes.
int32_t DeviceIoControlFile(uint64_t fileHandle, uint32_t ioControlCode, const void *inputBuffer,
                            uint32_t inputLength, void *outputBuffer, uint32_t outputLength,
                            uint32_t *bytesReturned);
int32_t Close(uint64_t fileHandle);

} // namespace ntsim::kernel::embedded
#endif

#pragma GCC visibility pop
