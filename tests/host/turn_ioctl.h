/* The turn driver's control codes, for the driver and for its callers alike. */
#pragma once

#include <devioctl.h>

#define FILE_DEVICE_TURN 0x8002

/* Each turns over every bit of the output that the driver was given (so that what comes back
 * shows what the driver found there) and says it returned 1 byte, whatever it changed. */
#define IOCTL_TURN_IN_DIRECT CTL_CODE(FILE_DEVICE_TURN, 0x800, METHOD_IN_DIRECT, FILE_ANY_ACCESS)
#define IOCTL_TURN_OUT_DIRECT CTL_CODE(FILE_DEVICE_TURN, 0x801, METHOD_OUT_DIRECT, FILE_ANY_ACCESS)
#define IOCTL_TURN_NEITHER CTL_CODE(FILE_DEVICE_TURN, 0x802, METHOD_NEITHER, FILE_ANY_ACCESS)
