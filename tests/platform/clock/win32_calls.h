#pragma once

#include <cstdint>

void Win32Sleep(uint32_t ms);
uint32_t Win32TickCount();
