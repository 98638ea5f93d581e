// Trial runs: a piece of the game's own code (a flight) run ahead to see what it would
// do. During one the platform's services take no time and reach no host: a poll returns
// the trial's key, a tone is not played, a wait only moves the clock. Whoever runs a
// trial keeps a snapshot of what it changes and puts it back afterwards: the game's part
// and this machine's part together, in playfield/game_snapshot.h.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform_state.h"   // TextCursor
#include "platform/vga_adapter.h"

// What the trial's owner watches. onPoll may throw TrialCut to end the trial there.
struct TrialHooks {
    std::function<void(int poll)> onPoll;             // every keyboard poll, counted from 1
    std::function<void(double x, double y)> onRead;   // every pixel the program reads back
    std::function<std::string(int poll)> key;         // the key of a poll; trialKey() when not set
};

// Thrown through the game's code from a poll; only the trial's owner catches it.
struct TrialCut {};

// The key every poll returns during a trial: one the game reads only where it waits for
// any key, so a flight goes on as if nobody touched the keyboard and a "press any key"
// message does not wait for ever.
std::string trialKey();

void beginTrial(TrialHooks hooks);
void endTrial();
bool inTrial();

// What a flight changes on the emulated machine: the display memory, the text cursor,
// the random numbers and the clock. Whoever gives the platform new state that a flight
// changes adds it here.
struct MachineSnapshot {
    std::unique_ptr<VgaType> display;   // 256 KiB: not on the stack
    TextCursor text{};
    uint32_t randomSeed = 0;
    double clock = 0;
};
MachineSnapshot takeMachineSnapshot();
void putBackMachineSnapshot(const MachineSnapshot& snapshot);

// For the platform: a poll and a pixel read during a trial.
std::string trialPoll();
void noteTrialRead(double x, double y);
