// `ntsim up`, `down` and `run` as a user runs them.
#include "processes.h"

namespace {
} // namespace
