#include "ntsim/machine.h"

#include <gtest/gtest.h>

namespace ntsim {
namespace {

TEST(MachineFile, Placeholder) {}

} // namespace
} // namespace ntsim
