// The client's side of a host: the system calls of this process carried to the kernel of the
// host that NTSIM_HOST names. Each thread has a request area of its own in memory shared with
// the host; the socket sets the areas up and tells when the host has gone.
#pragma once

#include <cstdint>

namespace ntsim::host::client {

// Whether NTSIM_HOST names a host; read once, at the first system call.
bool Hosted();
// The socket that NTSIM_HOST names, or null.
const char *HostSocketPath();

int32_t OpenFile(const char *ntPath, uint32_t desiredAccess, uint64_t *fileHandle);
int32_t DeviceIoControlFile(uint64_t fileHandle, uint32_t ioControlCode, const void *inputBuffer,
                            uint32_t inputLength, void *outputBuffer, uint32_t outputLength,
                            uint32_t *bytesReturned);
int32_t CloseFile(uint64_t fileHandle);

} // namespace ntsim::host::client
