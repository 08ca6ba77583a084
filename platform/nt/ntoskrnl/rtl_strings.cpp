// Counted strings: byte strings, their UTF-16 conversions and appending.
#include "pool.h"

#include <ntddk.h>

#include <ntsim/faults.h>

#include <cstring>

namespace {

constexpr size_t kMaxCountedBytes = 0xFFFE;

} // namespace

extern "C" VOID NTAPI RtlInitAnsiString(PANSI_STRING DestinationString, PCSZ SourceString)
{
    if (DestinationString == nullptr)
        return;
    if (SourceString == nullptr) {
        *DestinationString = ANSI_STRING{0, 0, nullptr};
        return;
    }
    size_t length = strnlen(SourceString, kMaxCountedBytes - 1);
    DestinationString->Length = static_cast<USHORT>(length);
    DestinationString->MaximumLength = static_cast<USHORT>(length + 1);
    DestinationString->Buffer = const_cast<PCHAR>(SourceString);
}

extern "C" NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString,
                                                      PANSI_STRING SourceString,
                                                      BOOLEAN AllocateDestinationString)
{
    if (ntsim::FaultPlan::Instance().ShouldFail(ntsim::Failable::RtlAnsiStringToUnicodeString))
        return STATUS_NO_MEMORY;
    if (DestinationString == nullptr || SourceString == nullptr ||
        (SourceString->Buffer == nullptr && SourceString->Length != 0))
        return STATUS_INVALID_PARAMETER;
    size_t characters = SourceString->Length;
    size_t bytes = characters * sizeof(WCHAR);
    size_t withTerminator = bytes + sizeof(WCHAR);
    if (withTerminator > kMaxCountedBytes)
        return STATUS_INVALID_PARAMETER;
    if (AllocateDestinationString) {
        auto *buffer = static_cast<PWSTR>(ntsim::kernel::detail::AllocatePool(
            PagedPool, withTerminator, ntsim::kernel::detail::kStringTag));
        if (buffer == nullptr)
            return STATUS_NO_MEMORY;
        DestinationString->Buffer = buffer;
        DestinationString->MaximumLength = static_cast<USHORT>(withTerminator);
    } else if (DestinationString->Buffer == nullptr || DestinationString->MaximumLength < bytes) {
        return STATUS_BUFFER_OVERFLOW;
    }
    // The byte strings of this system are Latin-1, whose code points are the UTF-16 units.
    for (size_t i = 0; i < characters; ++i)
        DestinationString->Buffer[i] = static_cast<unsigned char>(SourceString->Buffer[i]);
    if (DestinationString->MaximumLength >= withTerminator)
        DestinationString->Buffer[characters] = u'\0';
    DestinationString->Length = static_cast<USHORT>(bytes);
    return STATUS_SUCCESS;
}

extern "C" VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING UnicodeString)
{
    if (UnicodeString == nullptr)
        return;
    if (UnicodeString->Buffer != nullptr)
        ntsim::kernel::detail::FreePool(UnicodeString->Buffer);
    *UnicodeString = UNICODE_STRING{0, 0, nullptr};
}

extern "C" NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING Destination,
                                                        PCUNICODE_STRING Source)
{
    if (ntsim::FaultPlan::Instance().ShouldFail(ntsim::Failable::RtlAppendUnicodeStringToString))
        return STATUS_BUFFER_TOO_SMALL;
    if (Destination == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (Source == nullptr || Source->Length == 0)
        return STATUS_SUCCESS;
    if (Source->Buffer == nullptr || Source->Length % 2 != 0)
        return STATUS_INVALID_PARAMETER;
    size_t total = size_t{Destination->Length} + Source->Length;
    if (Destination->Buffer == nullptr || total > Destination->MaximumLength)
        return STATUS_BUFFER_TOO_SMALL;
    auto *end = reinterpret_cast<unsigned char *>(Destination->Buffer) + Destination->Length;
    memmove(end, Source->Buffer, Source->Length);
    Destination->Length = static_cast<USHORT>(total);
    if (total + sizeof(WCHAR) <= Destination->MaximumLength)
        Destination->Buffer[total / sizeof(WCHAR)] = u'\0';
    return STATUS_SUCCESS;
}
