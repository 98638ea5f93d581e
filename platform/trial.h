// Trial runs: a piece of the game's own code (a flight) run ahead to see what it would
// do, on a host that never waits, sounds or shows, with the display memory, the text
// cursor and the random numbers put back afterwards.
#pragma once
#include <functional>
#include <string>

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
// Puts back the host, the display memory, the text cursor and the random numbers.
void endTrial();
bool inTrial();

// For the platform: a poll and a pixel read during a trial.
std::string trialPoll();
void noteTrialRead(double x, double y);
