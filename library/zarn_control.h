/* The driver's control interface as the library sees it: the control codes of zarnioctl.h, and
 * the driver's 20-byte board description under the name Zarn_DEVICE_INFO_REPLY, because
 * Zarn_BOARD_INFO is the library's own record, whose Handle is pointer-sized. */
#pragma once

#include <windows.h>
#include <winioctl.h>

#define _Zarn_BOARD_INFO _Zarn_DEVICE_INFO_REPLY
#define Zarn_BOARD_INFO Zarn_DEVICE_INFO_REPLY
#define PZarn_BOARD_INFO PZarn_DEVICE_INFO_REPLY
#include <zarnioctl.h>
#undef _Zarn_BOARD_INFO
#undef Zarn_BOARD_INFO
#undef PZarn_BOARD_INFO

#include "Zarn.h"
