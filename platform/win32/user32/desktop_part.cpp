// The desktop part is found beside libuser32.so itself, as the loader found libuser32.so: the
// build tree, an installed tree and a moved one all keep the two in one folder.
#include "desktop_part.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <dlfcn.h>

namespace ntsim::user {
namespace {

std::atomic<const DesktopCalls *> g_calls{nullptr};
std::atomic<bool> g_otherBuild{false};

[[noreturn]] void CannotLoad(const std::string &why)
{
    std::fprintf(stderr, "%s: cannot load the window layer: %s\n", program_invocation_short_name, why.c_str());
    std::fflush(stderr);
    std::quick_exit(127);
}

std::string DesktopPartPath()
{
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void *>(&RegisterDesktopCalls), &self) == 0 || self.dli_fname == nullptr)
        return USER32_DESKTOP_FILE;
    const std::string library = self.dli_fname;
    const std::size_t slash = library.rfind('/');
    return slash == std::string::npos ? USER32_DESKTOP_FILE : library.substr(0, slash + 1) + USER32_DESKTOP_FILE;
}

} // namespace

void RegisterDesktopCalls(const DesktopCalls *calls)
{
    if (calls->size == sizeof(DesktopCalls))
        g_calls.store(calls, std::memory_order_release);
    else
        g_otherBuild = true;
}

const DesktopCalls &Desktop()
{
    if (const DesktopCalls *calls = g_calls.load(std::memory_order_acquire))
        return *calls;
    static std::mutex loading;
    std::lock_guard lock(loading);
    if (g_calls.load(std::memory_order_acquire) == nullptr) {
        const std::string path = DesktopPartPath();
        // Global, as though the program had linked it: Qt's symbols are there for what the
        // program loads after it.
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr)
            CannotLoad(dlerror());
        if (g_calls.load(std::memory_order_acquire) == nullptr)
            CannotLoad(path + (g_otherBuild ? " is of another build than libuser32.so" : " gave no window calls"));
    }
    return *g_calls.load(std::memory_order_acquire);
}

const DesktopCalls *DesktopIfQtRuns()
{
    if (const DesktopCalls *calls = g_calls.load(std::memory_order_acquire))
        return calls;
    void *qt = dlopen(USER32_QT_CORE, RTLD_LAZY | RTLD_NOLOAD);
    if (qt == nullptr)
        return nullptr;
    dlclose(qt);
    return &Desktop();
}

} // namespace ntsim::user
