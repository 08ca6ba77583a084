// A scripted session on a virtual clock, in the form that a test writes it: each stimulus command
// returns once the host has it, and an advance plays it. A program's timer writes port C
// meanwhile; a record of 15 ms of the machine's time ends when an advance has moved the clock past
// it; a record, a watch and the debug output keep the whole (the debug output as the clock's last
// advance left it: the program's end, which no clock orders, comes after). Each run is on a host
// of its own.
#pragma once

#include "files.h"
#include "tool_runs.h"

#include <fstream>
#include <string>

namespace ntsim::test {

inline const char *const kScriptedSession = R"(
ntsim=$1; socket=$2; out=$3; timer=$4
rm -f up.out record.err span.err watch.err timer.out
$ntsim up --clock virtual --socket "$socket" > up.out 2> up.err & host=$!
until [ -s up.out ]; do sleep 0.01; done
export NTSIM_HOST="$socket"
$ntsim record --vcd "$out.vcd" 2> record.err & record=$!
$ntsim record --vcd "$out.span.vcd" --seconds 0.015 2> span.err & span=$!
$ntsim watch > "$out.watch" 2> watch.err & watch=$!
until grep -q "recording to" record.err && grep -q "recording to" span.err && grep -q "watching since" watch.err
do sleep 0.01; done
QT_QPA_PLATFORM=offscreen TIMER_PORT=2 TIMER_PERIOD=20 TIMER_DIRECTION=0x82 $timer > timer.out 2> timer.err & program=$!
until grep -q ready timer.out; do sleep 0.01; done
$ntsim clock advance 1ms > /dev/null
$ntsim pulse B0=0 --for 10ms || exit 7
kill -0 $span || exit 11
$ntsim clock advance 25ms
wait $span || exit 12
$ntsim set --toggle 2ms,3ms,0 B1=1 || exit 8
printf 'pulse B2=0 --for 3ms\nlines B2\n' | $ntsim shell || exit 15
$ntsim clock run --until 40ms
$ntsim dbg > "$out.dbg" || exit 13
kill $program; wait $program
kill -INT $record $watch; wait $record || exit 9
wait $watch || exit 14
$ntsim down > /dev/null || exit 10
wait $host
)";

// What the session's commands print on standard output.
inline const char *const kScriptedSessionSays = "0.026000000 s virtual, next due at 0.040000000 s\n"
                                                "ok\nB2=0\n"
                                                "0.040000000 s virtual, next due at 0.060000000 s\n";

struct ScriptedSession {
    Outcome ran;                // the script's
    std::string vcd, span;      // the whole record, the record of 15 ms
    std::string spanSaid;       // what the record of 15 ms said
    std::string watch, debug;   // the watch's lines, the debug output at the end
};

// Runs the session in `dir` (its files named after `run`), bounded to 60 s.
inline ScriptedSession RunScriptedSession(const std::string &ntsim, const std::string &timerProgram,
                                          const fs::path &dir, const std::string &run)
{
    std::ofstream(dir / "script.sh") << kScriptedSession;
    const fs::path out = dir / run;
    ScriptedSession session;
    session.ran = RunShell(dir, "env -u NTSIM_HOST -u NTSIM_DBGLOG -u NTSIM_MACHINE timeout 60 sh script.sh " + ntsim +
                                    " " + (dir / "host.sock").string() + " " + out.string() + " " + timerProgram);
    session.vcd = ReadWholeFile(out.string() + ".vcd");
    session.span = ReadWholeFile(out.string() + ".span.vcd");
    session.spanSaid = ReadWholeFile(dir / "span.err");
    session.watch = ReadWholeFile(out.string() + ".watch");
    session.debug = ReadWholeFile(out.string() + ".dbg");
    return session;
}

} // namespace ntsim::test
