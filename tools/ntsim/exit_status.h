// ntsim's exit statuses, one meaning each, shared by every command but `run` (which exits with
// its command's status):
//   0  done: the drivers loaded and left nothing behind; a command outside the board did its
//      work (a watch, a record or a follow also when the host stopped under it)
//   1  the host or its drivers failed: the load failed, the host went away in the middle, or
//      it could not do what was asked
//   2  a usage error: a word or an option that means nothing
//   3  a setting names nothing usable: a wrong machine file, no host on the socket (or, for
//      `up`, a live host on it already), no such board, a file that cannot be written, no
//      display
//   4  the drivers left something behind when they were unloaded (`boot`, `up`, `down`)
//   5  a program on the host was not idle again within an advance's --timeout (`clock advance`,
//      `clock run`): the clock stands at the due time it reached
#pragma once

namespace ntsim::tool {

enum ExitStatus : int { kDone = 0, kFailed = 1, kUsage = 2, kSetting = 3, kLeftovers = 4, kNotIdle = 5 };

} // namespace ntsim::tool
