// The narrow system-call surface between the Win32 layer and the kernel: open a path, send a
// device control, close. Everything above it reaches the kernel through these three calls
// alone. The provider behind them chooses once which kernel serves the process: the host's that
// NTSIM_HOST names, or a kernel of its own (ntsim/embedded_kernel.h, where NtSimKernelUp is).
#pragma once

#include <ntsim/embedded_kernel.h>

#include <stdint.h>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

// Makes sure that the kernel serving this process is up: the embedded kernel boots on first use.
// The Win32 layer calls it before it counts a failable call of its own, so that the faults that
// the machine file arms count from the program's first call. Returns an NT status.
int32_t NtSimStartKernel(void);

// Opens an object of the kernel namespace ("\DosDevices\Zarn0", "\Device\zarn0") with an access
// mask (generic or specific rights). The kernel boots on first use. Returns an NT status.
int32_t NtSimOpenFile(const char *ntPath, uint32_t desiredAccess, uint64_t *fileHandle);

// Sends a device control request and waits for it to complete. *bytesReturned gets the count
// that reached outputBuffer. Returns the request's final NT status.
int32_t NtSimDeviceIoControlFile(uint64_t fileHandle, uint32_t ioControlCode,
                                 const void *inputBuffer, uint32_t inputLength,
                                 void *outputBuffer, uint32_t outputLength,
                                 uint32_t *bytesReturned);

// Closes a handle that NtSimOpenFile returned; the device sees its close request.
int32_t NtSimClose(uint64_t fileHandle);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
