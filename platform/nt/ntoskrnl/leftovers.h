// What the kernel holds, gathered for listings and for the report of what drivers left behind.
#pragma once

#include <ntsim/kernel.h>

namespace ntsim::kernel::detail {

Leftovers CollectLeftovers();
// What `after` holds beyond `before` (each entry counted, so equal pool blocks are told apart).
Leftovers Subtract(const Leftovers &after, const Leftovers &before);
void AppendLeftovers(Leftovers &into, const Leftovers &more);

} // namespace ntsim::kernel::detail
