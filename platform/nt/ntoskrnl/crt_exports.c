/* The C run-time routines that the kernel exports to drivers and that the drivers of this system
 * call (sprintf) or that their compiler calls for them (memset, memcpy, memmove for zero-fills and
 * copies), so that a driver links against the kernel and the HAL alone.
 *
 * They are exported under the kernel's own symbol version only, never as the default version of
 * their names (ntoskrnl.map): a program or library linked against the kernel library, and the
 * kernel library itself, still bind these names to the host's C library, and only a driver, whose
 * kernel header asks for the kernel's version, reaches them. Each hands the work to the host's C
 * library. */
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#define KERNEL_CRT_EXPORT __attribute__((visibility("default")))

/* The C library's checked forms; with no object size to check they do the plain work. */
void *__memset_chk(void *Destination, int Fill, size_t Length, size_t DestinationLength);
void *__memcpy_chk(void *Destination, const void *Source, size_t Length, size_t DestinationLength);
void *__memmove_chk(void *Destination, const void *Source, size_t Length, size_t DestinationLength);

#define UNKNOWN_OBJECT_SIZE ((size_t)-1)

__asm__(".symver NtKernelMemset, memset@NTOSKRNL_4.0");
KERNEL_CRT_EXPORT void *NtKernelMemset(void *Destination, int Fill, size_t Length)
{
    return __memset_chk(Destination, Fill, Length, UNKNOWN_OBJECT_SIZE);
}

__asm__(".symver NtKernelMemcpy, memcpy@NTOSKRNL_4.0");
KERNEL_CRT_EXPORT void *NtKernelMemcpy(void *Destination, const void *Source, size_t Length)
{
    return __memcpy_chk(Destination, Source, Length, UNKNOWN_OBJECT_SIZE);
}

__asm__(".symver NtKernelMemmove, memmove@NTOSKRNL_4.0");
KERNEL_CRT_EXPORT void *NtKernelMemmove(void *Destination, const void *Source, size_t Length)
{
    return __memmove_chk(Destination, Source, Length, UNKNOWN_OBJECT_SIZE);
}

__asm__(".symver NtKernelSprintf, sprintf@NTOSKRNL_4.0");
KERNEL_CRT_EXPORT int NtKernelSprintf(char *Buffer, const char *Format, ...)
{
    va_list arguments;
    int length;

    va_start(arguments, Format);
    length = vsprintf(Buffer, Format, arguments);
    va_end(arguments);
    return length;
}
