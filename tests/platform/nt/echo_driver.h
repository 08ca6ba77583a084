/* A driver for testing the kernel: its requests show the kernel's side of each transfer. */
#pragma once

#include <ntddk.h>

#include "echo_ioctl.h"
