/* The echo driver's control codes, for kernel-mode and user-mode tests alike. */
#pragma once

#include <devioctl.h>

#define FILE_DEVICE_ECHO 0x8001

/* Answers with the system buffer as the driver sees it; Information = the buffer's first ULONG. */
#define IOCTL_ECHO_BUFFER CTL_CODE(FILE_DEVICE_ECHO, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS)
/* Scribbles on the buffer, claims 5 bytes and fails. */
#define IOCTL_ECHO_FAIL CTL_CODE(FILE_DEVICE_ECHO, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_ECHO_NEEDS_READ CTL_CODE(FILE_DEVICE_ECHO, 0x802, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_ECHO_NEEDS_WRITE CTL_CODE(FILE_DEVICE_ECHO, 0x803, METHOD_BUFFERED, FILE_WRITE_ACCESS)
/* Waits (up to seconds) until byte 0 of the input many of these requests are inside the driver
 * at once; answers 1 byte, 1 when they all met. */
#define IOCTL_ECHO_GATHER CTL_CODE(FILE_DEVICE_ECHO, 0x804, METHOD_BUFFERED, FILE_ANY_ACCESS)
/* Deletes the device the request was sent to. */
#define IOCTL_ECHO_DELETE_DEVICE CTL_CODE(FILE_DEVICE_ECHO, 0x806, METHOD_BUFFERED, FILE_ANY_ACCESS)
/* Stays in the driver for byte 0 of the input (below 100) times 10 ms, then says "echo held".
 * With 0, stays until the driver's EchoRelease() is called (at most 10 s). */
#define IOCTL_ECHO_HOLD CTL_CODE(FILE_DEVICE_ECHO, 0x807, METHOD_BUFFERED, FILE_ANY_ACCESS)
/* The other transfer methods: the driver says what it was given and copies the input it found to
 * the output it found, as many bytes as both hold (Information = that count). */
#define IOCTL_ECHO_DIRECT CTL_CODE(FILE_DEVICE_ECHO, 0x805, METHOD_IN_DIRECT, FILE_ANY_ACCESS)
#define IOCTL_ECHO_OUT_DIRECT CTL_CODE(FILE_DEVICE_ECHO, 0x808, METHOD_OUT_DIRECT, FILE_ANY_ACCESS)
#define IOCTL_ECHO_NEITHER CTL_CODE(FILE_DEVICE_ECHO, 0x809, METHOD_NEITHER, FILE_ANY_ACCESS)
/* Fills the whole output with 0xB0, 0xB1, ... and ends with the warning STATUS_BUFFER_OVERFLOW. */
#define IOCTL_ECHO_OVERFLOW CTL_CODE(FILE_DEVICE_ECHO, 0x80A, METHOD_BUFFERED, FILE_ANY_ACCESS)
