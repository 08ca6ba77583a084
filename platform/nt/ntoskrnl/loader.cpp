#include "loader.h"

#include <dbgprint/debug_output.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace ntsim::kernel::detail {
namespace {

const char16_t kRegistryPath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";

std::u16string Widen(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

std::string ModuleStem(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

UNICODE_STRING Counted(std::u16string &text)
{
    return UNICODE_STRING{static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2),
                          text.data()};
}

// Closes the module; the driver object stays, with no routine that could reach unloaded code.
void CloseModule(LoadedDriver &driver)
{
    for (PDRIVER_DISPATCH &routine : driver.object.MajorFunction)
        routine = nullptr;
    driver.object.DriverUnload = nullptr;
    driver.object.DriverInit = nullptr;
    if (driver.module != nullptr) {
        dbgprint::ModulesChanged();
        dlclose(driver.module);
        dbgprint::ModulesChanged();
    }
    driver.module = nullptr;
}

} // namespace

NTSTATUS LoadDriver(const std::string &path, std::unique_ptr<LoadedDriver> &driver)
{
    driver = std::make_unique<LoadedDriver>();
    driver->path = path;
    dbgprint::ModulesChanged();
    driver->module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    dbgprint::ModulesChanged();
    if (driver->module == nullptr) {
        fprintf(stderr, "ntsim: cannot load driver %s: %s\n", path.c_str(), dlerror());
        return STATUS_DRIVER_UNABLE_TO_LOAD;
    }
    auto *entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(driver->module, "DriverEntry"));
    if (entry == nullptr) {
        fprintf(stderr, "ntsim: driver %s exports no DriverEntry\n", path.c_str());
        CloseModule(*driver);
        return STATUS_DRIVER_UNABLE_TO_LOAD;
    }
    std::string stem = ModuleStem(path);
    driver->name = u"\\Driver\\" + Widen(stem);
    driver->object.Type = 4;
    driver->object.Size = sizeof(DRIVER_OBJECT);
    driver->object.DriverName = Counted(driver->name);
    driver->object.DriverInit = entry;
    std::u16string registryPath = kRegistryPath + Widen(stem);
    UNICODE_STRING registry = Counted(registryPath);

    NTSTATUS status = entry(&driver->object, &registry);
    if (!NT_SUCCESS(status))
        CloseModule(*driver);
    return status;
}

void UnloadDriver(LoadedDriver &driver)
{
    if (driver.module == nullptr)
        return;
    if (driver.object.DriverUnload != nullptr)
        driver.object.DriverUnload(&driver.object);
    CloseModule(driver);
}

} // namespace ntsim::kernel::detail

namespace ntsim::kernel {

std::string SystemDriverPath(const std::string &fileName)
{
    // The drivers lie beside the kernel library, wherever the tree was built or installed.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&IoCreateDevice), &info) == 0 || info.dli_fname == nullptr)
        return fileName;
    std::string library = info.dli_fname;
    size_t slash = library.find_last_of('/');
    if (slash == std::string::npos)
        return fileName;
    return library.substr(0, slash + 1) + fileName;
}

} // namespace ntsim::kernel
