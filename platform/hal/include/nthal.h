// The hardware abstraction layer as drivers see it: bus configuration data, bus address
// translation, I/O space mapping and 8-bit port and register access.
#pragma once

#include <ntdef.h>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

typedef enum _INTERFACE_TYPE {
    InterfaceTypeUndefined = -1,
    Internal = 0,
    Isa = 1,
    Eisa = 2,
    MicroChannel = 3,
    TurboChannel = 4,
    PCIBus = 5,
    MaximumInterfaceType
} INTERFACE_TYPE, *PINTERFACE_TYPE;

typedef enum _BUS_DATA_TYPE {
    ConfigurationSpaceUndefined = -1,
    Cmos = 0,
    EisaConfiguration = 1,
    Pos = 2,
    CbusConfiguration = 3,
    PCIConfiguration = 4,
    MaximumBusDataType
} BUS_DATA_TYPE, *PBUS_DATA_TYPE;

typedef enum _MEMORY_CACHING_TYPE {
    MmNonCached = 0,
    MmCached = 1,
    MmWriteCombined = 2
} MEMORY_CACHING_TYPE;

NTSIM_EXTERN_C ULONG NTAPI HalGetBusData(BUS_DATA_TYPE BusDataType, ULONG BusNumber,
                                         ULONG SlotNumber, PVOID Buffer, ULONG Length);

NTSIM_EXTERN_C BOOLEAN NTAPI HalTranslateBusAddress(INTERFACE_TYPE InterfaceType, ULONG BusNumber,
                                                    PHYSICAL_ADDRESS BusAddress,
                                                    PULONG AddressSpace,
                                                    PPHYSICAL_ADDRESS TranslatedAddress);

NTSIM_EXTERN_C PVOID NTAPI MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes,
                                        MEMORY_CACHING_TYPE CacheType);
NTSIM_EXTERN_C VOID NTAPI MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes);

NTSIM_EXTERN_C UCHAR NTAPI READ_PORT_UCHAR(PUCHAR Port);
NTSIM_EXTERN_C VOID NTAPI WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value);
NTSIM_EXTERN_C UCHAR NTAPI READ_REGISTER_UCHAR(PUCHAR Register);
NTSIM_EXTERN_C VOID NTAPI WRITE_REGISTER_UCHAR(PUCHAR Register, UCHAR Value);

#pragma GCC visibility pop
