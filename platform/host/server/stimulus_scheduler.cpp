#include "stimulus_scheduler.h"

#include "thread_start.h"

#include <algorithm>

namespace ntsim::host {

StimulusScheduler::StimulusScheduler(MachineClock &clock) : clock_(clock) {}

StimulusScheduler::~StimulusScheduler()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        for (auto &[id, playing] : playing_)
            if (!playing.takenUp)
                clock_.WorkEnds();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

uint64_t StimulusScheduler::Play(Machine &machine, StimulusPlan plan, Done done, uint64_t &start)
{
    std::unique_lock guard(lock_);
    if (!thread_.joinable() && !StartThread(thread_, [this] { Run(); }))
        return 0;
    start = clock_.Now();
    const uint64_t id = nextId_++;
    if (plan.steps.empty()) {
        guard.unlock();
        done(start, 0);
        return id;
    }
    playing_.emplace(id, Playing{&machine, std::move(plan), std::move(done), start});
    clock_.WorkBegins(); // until the scheduler's thread has taken the plan up
    guard.unlock();
    wake_.notify_all();
    return id;
}

void StimulusScheduler::Cancel(uint64_t id)
{
    std::unique_lock guard(lock_);
    if (auto found = playing_.find(id); found != playing_.end()) {
        if (!found->second.takenUp)
            clock_.WorkEnds();
        playing_.erase(found);
    }
    // A step of the plan in progress ends before the plan is gone for its caller.
    wake_.wait(guard, [this, id] { return stepping_ != id; });
}

void StimulusScheduler::AwaitTakenUp(uint64_t id)
{
    std::unique_lock guard(lock_);
    wake_.wait(guard, [&] {
        if (stopping_)
            return true;
        if (stepping_ == id)
            return false; // a step of it is being done outside the lock
        auto found = playing_.find(id);
        if (found == playing_.end())
            return true;
        const Playing &playing = found->second;
        return playing.begun || (playing.takenUp && playing.Due() > clock_.Now());
    });
}

StimulusScheduler::Playing *StimulusScheduler::Earliest()
{
    Playing *earliest = nullptr;
    for (auto &[id, playing] : playing_)
        if (!earliest || playing.Due() < earliest->Due())
            earliest = &playing;
    return earliest;
}

void StimulusScheduler::Run()
{
    std::unique_lock guard(lock_);
    while (!stopping_) {
        // A plan that came is this thread's work from here on, whether its first step is due now
        // or later: the thread's next wait on the clock ends that work, once the wait's alarm is set.
        bool came = false;
        for (auto &[id, playing] : playing_)
            if (!playing.takenUp) {
                playing.takenUp = came = true;
                clock_.WorkTakenUp();
            }
        if (came)
            wake_.notify_all();
        Playing *playing = Earliest();
        if (!playing) {
            // On the clock all the same: the wait ends what this thread was doing for it.
            clock_.WaitUntil(guard, wake_, UINT64_MAX);
            continue;
        }
        const uint64_t due = playing->Due();
        const uint64_t now = clock_.Now();
        if (now < due) {
            clock_.WaitUntil(guard, wake_, due);
            continue; // a plan may have come or gone meanwhile
        }
        uint64_t id = 0;
        for (auto &[key, value] : playing_)
            if (&value == playing)
                id = key;
        // The plan's times count from its first step, whenever the thread got to it: a first step
        // that is done late moves the whole plan with it. Once the step is done, they count from
        // a time no earlier than the one the machine gave it, so that no span of the plan is
        // shorter on the lines than it was asked to be, however long the step took to reach the
        // machine.
        const bool first = !playing->begun;
        if (first)
            playing->start = now - playing->plan.steps[0].at;
        playing->begun = true;
        playing->worstLate = std::max(playing->worstLate, now - playing->Due());
        playing->lastStep = playing->Due();
        const std::vector<OutsideDrive> drives = playing->plan.steps[playing->next].drives;
        Machine &machine = *playing->machine;
        if (++playing->next == playing->plan.steps.size()) {
            playing->next = 0;
            ++playing->round;
        }
        Done done;
        uint64_t lastStep = 0, worstLate = 0;
        if (playing->plan.rounds != 0 && playing->round == playing->plan.rounds) {
            done = std::move(playing->done);
            lastStep = playing->lastStep;
            worstLate = playing->worstLate;
            playing_.erase(id);
        }
        stepping_ = id;
        guard.unlock();
        machine.DriveOutside(drives);
        if (done)
            done(lastStep, worstLate);
        guard.lock();
        if (first)
            if (auto still = playing_.find(id); still != playing_.end())
                still->second.start = std::max(still->second.start, clock_.Now() - still->second.plan.steps[0].at);
        stepping_ = 0;
        wake_.notify_all();
    }
}

} // namespace ntsim::host
