/* The library's entry point: there is nothing to set up or tear down. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved)
{
    (void)hinstDLL;
    (void)fdwReason;
    (void)lpvReserved;
    return TRUE;
}

/* This platform's loader sends libraries no notifications: the library passes on its own load
 * and unload. */
__attribute__((constructor)) static void NotifyProcessAttach(void)
{
    DllMain(NULL, DLL_PROCESS_ATTACH, NULL);
}

__attribute__((destructor)) static void NotifyProcessDetach(void)
{
    DllMain(NULL, DLL_PROCESS_DETACH, NULL);
}
