#include "desktop_room.h"

#include <ntsim/process.h>

namespace ntsim::user {

Observers &TheObservers()
{
    static Observers &observers = process::Enter<Observers>(process::Room::Desktop);
    return observers;
}

} // namespace ntsim::user
