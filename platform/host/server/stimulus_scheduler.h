// Timed stimulus of the lines' outside ends, done by the host at its times: pulses, toggles and
// sequences, each a plan of steps at offsets from its start, played once, several times or until
// cancelled. One thread plays every plan, and it alone asks the machine's clock the time and
// waits on it; a clock that a test moves on by hand plays the same plans.
#pragma once

#include <ntsim/machine.h>
#include <ntsim/machine_clock.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ntsim::host {

struct StimulusPlan {
    struct Step {
        uint64_t at = 0;                  // nanoseconds from the start of a round
        std::vector<OutsideDrive> drives; // done together, as one step of the machine
    };
    std::vector<Step> steps; // in the order of their times
    uint64_t period = 0;     // of a round: the next starts this long after the last began
    uint32_t rounds = 1;     // 0: until cancelled
};

class StimulusScheduler {
public:
    explicit StimulusScheduler(MachineClock &clock);
    ~StimulusScheduler();
    StimulusScheduler(const StimulusScheduler &) = delete;
    StimulusScheduler &operator=(const StimulusScheduler &) = delete;

    // Told when a plan has played all its rounds: the time of its last step, and how late the
    // latest step came after its time. Called on the scheduler's thread, with nothing locked.
    using Done = std::function<void(uint64_t lastStep, uint64_t worstLateness)>;

    // Plays `plan` on `machine` from now (its times count from when its first step is done);
    // its id, and when it came in `start`. A plan without steps
    // is done at once. Nothing (0) when the scheduler cannot start its thread.
    uint64_t Play(Machine &machine, StimulusPlan plan, Done done, uint64_t &start);
    // Stops a plan: none of its steps is done after this returns.
    void Cancel(uint64_t id);
    // Waits until the scheduler's thread has taken plan `id` up and done the steps due at its
    // start (none, when its first is due later), or the plan is over.
    void AwaitTakenUp(uint64_t id);

private:
    struct Playing {
        Machine *machine;
        StimulusPlan plan;
        Done done;
        uint64_t start;       // time 0 of the first round: when the plan came, until its first step is done
        bool takenUp = false; // whether the scheduler's thread has seen it: until then an advance waits for it
        bool begun = false;   // whether the first step was done: the plan's times count from it
        size_t next = 0;     // the step due next
        uint32_t round = 0;
        uint64_t worstLate = 0;
        uint64_t lastStep = 0;
        uint64_t Due() const { return start + round * plan.period + plan.steps[next].at; }
    };
    void Run();
    // The plan whose step is due first; nullptr when none is playing.
    Playing *Earliest();

    MachineClock &clock_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::map<uint64_t, Playing> playing_;
    uint64_t nextId_ = 1;
    uint64_t stepping_ = 0; // the plan whose step is being done now, outside the lock
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace ntsim::host
