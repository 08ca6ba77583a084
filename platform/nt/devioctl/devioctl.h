/* Device control codes: device type, required access, function and transfer method in one 32-bit
 * value. Kernel-mode and user-mode code compute and take codes apart by these same macros, so
 * this header stands on its own and is shared by both sides. */
#pragma once

#define CTL_CODE(DeviceType, Function, Method, Access) \
    (((unsigned int)(DeviceType) << 16) | ((unsigned int)(Access) << 14) | ((unsigned int)(Function) << 2) | \
     (unsigned int)(Method))
#define DEVICE_TYPE_FROM_CTL_CODE(Code) (((unsigned int)(Code) & 0xFFFF0000u) >> 16)
#define METHOD_FROM_CTL_CODE(Code) ((unsigned int)(Code) & 3u)
#define ACCESS_FROM_CTL_CODE(Code) (((unsigned int)(Code) >> 14) & 3u)

#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3

#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
