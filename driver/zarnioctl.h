/* The control interface of the Zarn driver: control codes and the board description.
 * Shared by the driver and by user-mode callers, so it uses plain fixed-width types only and the
 * control-code macros that both sides share. */
#pragma once

#include <devioctl.h>
#include <stddef.h>
#include <stdint.h>

#define FILE_DEVICE_ZARN 0xACD4

#define IOCTL_ZARN_READ_DIGITAL_PORT CTL_CODE(FILE_DEVICE_ZARN, 0x900, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_ZARN_WRITE_DIGITAL_PORT CTL_CODE(FILE_DEVICE_ZARN, 0x901, METHOD_BUFFERED, FILE_WRITE_ACCESS)
#define IOCTL_ZARN_SET_DIRECTION CTL_CODE(FILE_DEVICE_ZARN, 0x902, METHOD_BUFFERED, FILE_WRITE_ACCESS)
#define IOCTL_ZARN_GET_DEVICE_INFO CTL_CODE(FILE_DEVICE_ZARN, 0x903, METHOD_BUFFERED, FILE_READ_ACCESS)

/* Port numbers: offsets from the board's base address. */
#define ZARN_PORT_A 0
#define ZARN_PORT_B 1
#define ZARN_PORT_C 2
#define ZARN_CONTROL_REGISTER 3
#define ZARN_PORT_COUNT 16

/* The control word written at setup: every port an input. */
#define ZARN_ALL_INPUTS 0x9B

/* The board description, 20 bytes, little-endian. */
typedef struct _Zarn_BOARD_INFO {
    uint16_t AdapterID;
    uint16_t IRQ;
    uint8_t Enabled;
    uint8_t Direction;
    uint8_t Reserved[2];
    uint32_t Base;
    uint32_t Slot;
    uint32_t Handle;
} Zarn_BOARD_INFO, *PZarn_BOARD_INFO;

#ifdef __cplusplus
#define ZARN_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define ZARN_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

ZARN_STATIC_ASSERT(sizeof(Zarn_BOARD_INFO) == 20, "the board description is 20 bytes");
ZARN_STATIC_ASSERT(offsetof(Zarn_BOARD_INFO, Enabled) == 4 && offsetof(Zarn_BOARD_INFO, Direction) == 5 &&
                       offsetof(Zarn_BOARD_INFO, Base) == 8 && offsetof(Zarn_BOARD_INFO, Slot) == 12 &&
                       offsetof(Zarn_BOARD_INFO, Handle) == 16,
                   "the board description's fields lie where callers read them");
ZARN_STATIC_ASSERT(IOCTL_ZARN_READ_DIGITAL_PORT == 0xACD46400u && IOCTL_ZARN_WRITE_DIGITAL_PORT == 0xACD4A404u &&
                       IOCTL_ZARN_SET_DIRECTION == 0xACD4A408u && IOCTL_ZARN_GET_DEVICE_INFO == 0xACD4640Cu,
                   "the control codes are those callers send");
