/* The Zarn driver's own declarations: the per-board device extension and its routines. */
#pragma once

#include <ntddk.h>

#include "zarnioctl.h"

#define ZARN_EXPORT __attribute__((visibility("default")))

#define ZARN_ADAPTER_ID 0x6028
#define ZARN_SLOT_COUNT 8
#define ZARN_POS_DATA_LENGTH 6

/* Pool tag "Ddk ", as the four bytes lie in memory. */
#define ZARN_POOL_TAG ((ULONG)'D' | ((ULONG)'d' << 8) | ((ULONG)'k' << 16) | ((ULONG)' ' << 24))

typedef struct _Zarn_DEVICE_EXTENSION {
    USHORT AdapterID;
    USHORT IRQ;
    UCHAR Enabled;
    UCHAR Mapped;
    UCHAR LinkNameSaved;
    UCHAR Direction;
    ULONG Slot;
    ULONG Base;
    ULONG AddressSpace;
    ULONG_PTR PortBase;
    UNICODE_STRING SymbolicLinkName;
    PDEVICE_OBJECT DeviceObject;
} Zarn_DEVICE_EXTENSION, *PZarn_DEVICE_EXTENSION;

ZARN_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

NTSTATUS ZarnCreateDevice(ULONG BoardNumber, ULONG Slot, PUCHAR PosData, PDRIVER_OBJECT DriverObject,
                          PDEVICE_OBJECT *DeviceObject);
VOID ZarnInitBoard(PZarn_DEVICE_EXTENSION Extension);
VOID ZarnUnload(PDRIVER_OBJECT DriverObject);
/* Steps of the unload for one device: unmap, withdraw the claim, remove the alias, delete. */
VOID ZarnRemoveDevice(PDEVICE_OBJECT DeviceObject);
VOID ZarnRemoveAllDevices(PDRIVER_OBJECT DriverObject);

NTSTATUS ZarnDispatch(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS ZarnReadDigitalPort(PZarn_DEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack);
NTSTATUS ZarnWriteDigitalPort(PZarn_DEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack);
NTSTATUS ZarnSetDirection(PZarn_DEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack);
NTSTATUS ZarnGetDeviceInfo(PZarn_DEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack);

/* The register rule: every board register is one 8-bit access at PortBase + offset, an I/O port
 * access when AddressSpace is 1, a memory access at the mapped address otherwise. */
UCHAR ZarnReadRegister(PZarn_DEVICE_EXTENSION Extension, ULONG Offset);
VOID ZarnWriteRegister(PZarn_DEVICE_EXTENSION Extension, ULONG Offset, UCHAR Value);
/* The register's address as the debug texts show it: the low 32 bits, as on the 32-bit platform. */
ULONG ZarnRegisterAddress(PZarn_DEVICE_EXTENSION Extension, ULONG Offset);

/* The board's claim of its 16 I/O ports for its device, and its withdrawal. */
NTSTATUS ZarnReportClaim(PDEVICE_OBJECT DeviceObject, ULONG Base);
VOID ZarnWithdrawClaim(PDEVICE_OBJECT DeviceObject);
