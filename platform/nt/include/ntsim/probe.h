/* Reading and writing a caller's memory as the platform's probes do: a buffer that is not the
 * caller's memory, or shorter than its length, makes the copy fail instead of faulting. Used at
 * the system-call boundary on whichever side of it holds the caller's buffers. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies `length` bytes at `callerSource` into `destination`; 0 when any of them is not readable
 * memory of this process (nothing is copied then). */
int NtSimProbeRead(void *destination, const void *callerSource, size_t length);

/* Copies `length` bytes from `source` to `callerDestination`; 0 when any of them is not writable
 * memory of this process. */
int NtSimProbeWrite(void *callerDestination, const void *source, size_t length);

/* Whether all `length` bytes at `callerAddress` are writable: each page is written with the byte
 * it holds, as the platform's probe for writing does. */
int NtSimProbeForWrite(void *callerAddress, size_t length);

#ifdef __cplusplus
}
#endif
