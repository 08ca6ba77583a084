// The modules of the process and the resources they carry.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace ntsim::user {

// One resource of a module; it lives as long as the module.
struct ModuleResource {
    std::span<const uint8_t> data;
};

// Standard resource type numbers.
enum : uint16_t { kIconType = 3, kDialogType = 5, kStringType = 6, kGroupIconType = 14 };

// A resource of the module (null: the program's executable) by type and name (an ordinal made
// with MAKEINTRESOURCE, "#123", or a name).
const ModuleResource *FindModuleResource(HMODULE module, uint16_t type, LPCSTR name);

} // namespace ntsim::user
