#include "windows_room.h"

#include "message_log.h"

#include <ntsim/process.h>

namespace ntsim::user {

Boxes &TheBoxes()
{
    static constexpr process::Hooks kHooks{.exit = CloseMessageLog};
    static Boxes &boxes = process::Enter<Boxes>(process::Room::Windows, kHooks);
    return boxes;
}

} // namespace ntsim::user
