// Trial runs: the hooks of the trial in progress, and the machine's part of what a
// flight changes, kept and put back.
#include "platform/trial.h"

#include <stdexcept>

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/random.h"

namespace {

// Holds at most one trial: beginTrial installs its hooks, trialPoll and noteTrialRead pass events
// on to them, and endTrial drops them. Those two use the trial without testing for it, so call
// them only while inTrial() is true. Snapshots are separate: beginning or ending a trial neither
// takes nor restores one.
struct Trial {
    TrialHooks hooks;
    int polls = 0;
};

std::unique_ptr<Trial> trial;

}  // namespace

std::string trialKey()
{
    return extendedKey(Key::F12);
}

void beginTrial(TrialHooks hooks)
{
    if (trial)
        throw std::logic_error("a trial inside a trial");
    trial = std::make_unique<Trial>();
    trial->hooks = std::move(hooks);
}

void endTrial()
{
    trial.reset();
}

bool inTrial()
{
    return bool(trial);
}

MachineSnapshot takeMachineSnapshot()
{
    MachineSnapshot snapshot;
    snapshot.display = std::make_unique<VgaType>(vga);
    snapshot.text = textCursor();
    snapshot.randomSeed = randomSeed();
    snapshot.clock = host().virtualTime;
    return snapshot;
}

void putBackMachineSnapshot(const MachineSnapshot& snapshot)
{
    // Copies the whole adapter, so the latches, registers, palette and pending changed area go
    // back together with the planes.
    vga = *snapshot.display;
    setTextCursor(snapshot.text);
    setRandomSeed(snapshot.randomSeed);
    host().virtualTime = snapshot.clock;
}

std::string trialPoll()
{
    ++trial->polls;
    if (trial->hooks.onPoll)
        trial->hooks.onPoll(trial->polls);
    return trial->hooks.key ? trial->hooks.key(trial->polls) : trialKey();
}

void noteTrialRead(double x, double y)
{
    if (trial->hooks.onRead)
        trial->hooks.onRead(x, y);
}
