// The Win32 interface of this platform: the parts that programs here use.
#pragma once

#include <windef.h>
#include <winerror.h>
#include <winbase.h>
#include <winuser.h>
