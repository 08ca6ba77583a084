// The kernel as drivers see it: driver and device objects, I/O request packets, counted
// strings, pool, resource claims, time and waits, debug output. Only what the drivers of this
// system use.
#pragma once

#include <devioctl.h>
#include <ntdef.h>
#include <nthal.h>

#include <string.h>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

#ifndef __cplusplus
/* A driver takes these C run-time routines from the kernel, as on the platform, whether its code
 * calls them or its compiler does: the kernel exports them under its own version. */
__asm__(".symver memset, memset@NTOSKRNL_4.0");
__asm__(".symver memcpy, memcpy@NTOSKRNL_4.0");
__asm__(".symver memmove, memmove@NTOSKRNL_4.0");
__asm__(".symver sprintf, sprintf@NTOSKRNL_4.0");
#endif

typedef char CCHAR;
typedef int16_t CSHORT;
typedef ULONG DEVICE_TYPE;

// Specific and generic access rights of a file object.
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define MAXIMUM_ALLOWED 0x02000000u

// ---- Request kinds ---------------------------------------------------------------------------

#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_DEVICE_CONTROL 0x0e
#define IRP_MJ_MAXIMUM_FUNCTION 0x1b

#define IO_NO_INCREMENT 0

// ---- Objects ---------------------------------------------------------------------------------

struct _DEVICE_OBJECT;
struct _DRIVER_OBJECT;
struct _IRP;
typedef struct _FILE_OBJECT *PFILE_OBJECT;

typedef NTSTATUS DRIVER_DISPATCH(struct _DEVICE_OBJECT *DeviceObject, struct _IRP *Irp);
typedef DRIVER_DISPATCH *PDRIVER_DISPATCH;
typedef VOID DRIVER_UNLOAD(struct _DRIVER_OBJECT *DriverObject);
typedef DRIVER_UNLOAD *PDRIVER_UNLOAD;
typedef NTSTATUS DRIVER_INITIALIZE(struct _DRIVER_OBJECT *DriverObject, PUNICODE_STRING RegistryPath);
typedef DRIVER_INITIALIZE *PDRIVER_INITIALIZE;

typedef struct _DRIVER_OBJECT {
    CSHORT Type;
    CSHORT Size;
    struct _DEVICE_OBJECT *DeviceObject; // head of the driver's device list
    ULONG Flags;
    UNICODE_STRING DriverName;
    PDRIVER_INITIALIZE DriverInit;
    PDRIVER_UNLOAD DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
} DRIVER_OBJECT, *PDRIVER_OBJECT;

#define DO_EXCLUSIVE 0x00000008

typedef struct _DEVICE_OBJECT {
    CSHORT Type;
    USHORT Size;
    LONG ReferenceCount;
    struct _DRIVER_OBJECT *DriverObject;
    struct _DEVICE_OBJECT *NextDevice; // next device of the same driver
    ULONG Flags;
    ULONG Characteristics;
    PVOID DeviceExtension;
    DEVICE_TYPE DeviceType;
} DEVICE_OBJECT, *PDEVICE_OBJECT;

// ---- I/O request packets ---------------------------------------------------------------------

typedef struct _IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

// A memory descriptor list: the caller's buffer of a direct transfer as the driver reaches it.
// This kernel keeps every buffer it describes mapped for the system.
#define PAGE_SIZE 0x1000
#define MDL_MAPPED_TO_SYSTEM_VA 0x0001

typedef struct _MDL {
    struct _MDL *Next;
    CSHORT Size;
    CSHORT MdlFlags;
    PVOID MappedSystemVa;
    PVOID StartVa; // the page the buffer starts in
    ULONG ByteCount;
    ULONG ByteOffset; // of the buffer within that page
} MDL, *PMDL;

#define MmGetMdlByteCount(Mdl) ((Mdl)->ByteCount)
#define MmGetMdlVirtualAddress(Mdl) ((PVOID)((PCHAR)(Mdl)->StartVa + (Mdl)->ByteOffset))
#define MmGetSystemAddressForMdl(Mdl) ((Mdl)->MappedSystemVa)

typedef struct _IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            ACCESS_MASK DesiredAccess;
        } Create;
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

typedef struct _IRP {
    CSHORT Type;
    USHORT Size;
    PMDL MdlAddress;
    union {
        PVOID SystemBuffer;
    } AssociatedIrp;
    IO_STATUS_BLOCK IoStatus;
    CCHAR StackCount;
    CCHAR CurrentLocation;
    BOOLEAN PendingReturned;
    BOOLEAN Cancel;
    PVOID UserBuffer;
    union {
        struct {
            PIO_STACK_LOCATION CurrentStackLocation;
        } Overlay;
    } Tail;
} IRP, *PIRP;

static inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp)
{
    return Irp->Tail.Overlay.CurrentStackLocation;
}

NTSIM_EXTERN_C VOID NTAPI IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
#define IoCompleteRequest(Irp, PriorityBoost) IofCompleteRequest((Irp), (PriorityBoost))

// ---- Devices and aliases ---------------------------------------------------------------------

NTSIM_EXTERN_C NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                                             PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                                             ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                                             PDEVICE_OBJECT *DeviceObject);
NTSIM_EXTERN_C VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
NTSIM_EXTERN_C NTSTATUS NTAPI IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName,
                                                   PUNICODE_STRING DeviceName);
NTSIM_EXTERN_C NTSTATUS NTAPI IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName);

// ---- Resource claims -------------------------------------------------------------------------

#define CmResourceTypeNull 0
#define CmResourceTypePort 1
#define CmResourceTypeInterrupt 2
#define CmResourceTypeMemory 3

#define CmResourceShareUndetermined 0
#define CmResourceShareDeviceExclusive 1
#define CmResourceShareDriverExclusive 2
#define CmResourceShareShared 3

#define CM_RESOURCE_PORT_MEMORY 0x0000
#define CM_RESOURCE_PORT_IO 0x0001

// The layout of the 32-bit platform: descriptors are packed to 4 bytes.
#pragma pack(push, 4)
typedef struct _CM_PARTIAL_RESOURCE_DESCRIPTOR {
    UCHAR Type;
    UCHAR ShareDisposition;
    USHORT Flags;
    union {
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Port;
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Memory;
        struct {
            ULONG Level;
            ULONG Vector;
            ULONG Affinity;
        } Interrupt;
    } u;
} CM_PARTIAL_RESOURCE_DESCRIPTOR, *PCM_PARTIAL_RESOURCE_DESCRIPTOR;

typedef struct _CM_PARTIAL_RESOURCE_LIST {
    USHORT Version;
    USHORT Revision;
    ULONG Count;
    CM_PARTIAL_RESOURCE_DESCRIPTOR PartialDescriptors[1];
} CM_PARTIAL_RESOURCE_LIST, *PCM_PARTIAL_RESOURCE_LIST;

typedef struct _CM_FULL_RESOURCE_DESCRIPTOR {
    INTERFACE_TYPE InterfaceType;
    ULONG BusNumber;
    CM_PARTIAL_RESOURCE_LIST PartialResourceList;
} CM_FULL_RESOURCE_DESCRIPTOR, *PCM_FULL_RESOURCE_DESCRIPTOR;

typedef struct _CM_RESOURCE_LIST {
    ULONG Count;
    CM_FULL_RESOURCE_DESCRIPTOR List[1];
} CM_RESOURCE_LIST, *PCM_RESOURCE_LIST;
#pragma pack(pop)

NTSIM_EXTERN_C NTSTATUS NTAPI IoReportResourceUsage(PUNICODE_STRING DriverClassName,
                                                    PDRIVER_OBJECT DriverObject,
                                                    PCM_RESOURCE_LIST DriverList,
                                                    ULONG DriverListSize,
                                                    PDEVICE_OBJECT DeviceObject,
                                                    PCM_RESOURCE_LIST DeviceList,
                                                    ULONG DeviceListSize,
                                                    BOOLEAN OverrideConflict,
                                                    PBOOLEAN ConflictDetected);

// ---- Pool ------------------------------------------------------------------------------------

typedef enum _POOL_TYPE {
    NonPagedPool = 0,
    PagedPool = 1,
} POOL_TYPE;

NTSIM_EXTERN_C PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
NTSIM_EXTERN_C VOID NTAPI ExFreePool(PVOID P);

#define RtlZeroMemory(Destination, Length) memset((Destination), 0, (Length))
#define RtlCopyMemory(Destination, Source, Length) memcpy((Destination), (Source), (Length))
#define UNREFERENCED_PARAMETER(P) ((void)(P))

// ---- Time and waits --------------------------------------------------------------------------
// Times are in units of 100 ns: the system time counts from 1 January 1601 (UTC), a tick count
// from the boot. An interval or timeout below zero is relative, above zero a system time.

typedef CCHAR KPROCESSOR_MODE;
#define KernelMode 0
#define UserMode 1
typedef LONG KPRIORITY;

typedef enum _KWAIT_REASON {
    Executive = 0,
} KWAIT_REASON;

typedef enum _EVENT_TYPE {
    NotificationEvent = 0,   // stays signalled until cleared: every waiter is released
    SynchronizationEvent = 1 // a released waiter clears it again
} EVENT_TYPE;

typedef struct _KEVENT {
    EVENT_TYPE Type;
    LONG SignalState;
} KEVENT, *PKEVENT, *PRKEVENT;

NTSIM_EXTERN_C VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
NTSIM_EXTERN_C VOID NTAPI KeQueryTickCount(PLARGE_INTEGER TickCount);
NTSIM_EXTERN_C ULONG NTAPI KeQueryTimeIncrement(VOID);
NTSIM_EXTERN_C NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                                     PLARGE_INTEGER Interval);
NTSIM_EXTERN_C VOID NTAPI KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
NTSIM_EXTERN_C LONG NTAPI KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
NTSIM_EXTERN_C VOID NTAPI KeClearEvent(PRKEVENT Event);
NTSIM_EXTERN_C LONG NTAPI KeReadStateEvent(PRKEVENT Event);
// STATUS_SUCCESS when the event was signalled, STATUS_TIMEOUT when the timeout came first.
NTSIM_EXTERN_C NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason,
                                                    KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                                    PLARGE_INTEGER Timeout);

// ---- Counted strings -------------------------------------------------------------------------

NTSIM_EXTERN_C VOID NTAPI RtlInitAnsiString(PANSI_STRING DestinationString, PCSZ SourceString);
NTSIM_EXTERN_C NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString,
                                                           PANSI_STRING SourceString,
                                                           BOOLEAN AllocateDestinationString);
NTSIM_EXTERN_C VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING UnicodeString);
NTSIM_EXTERN_C NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING Destination,
                                                             PCUNICODE_STRING Source);

// ---- Debug output ----------------------------------------------------------------------------

NTSIM_EXTERN_C ULONG DbgPrint(PCSTR Format, ...) __attribute__((format(printf, 1, 2)));

#pragma GCC visibility pop
