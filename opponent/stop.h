// Where the computer stops its missile with Enter once it is gone for good: the shot flown
// whole as a trial, then flown again with Enter at a poll where it has been away for a
// while, in a flight that hits nothing.
#pragma once
#include "opponent/aim.h"

struct StopSearch {
    Shot shot;
    int afterGone = 0;     // polls the missile is out of the field before Enter
    int tries = 0;         // trial flights so far
    int candidate = 0;     // the poll tried next
    ShotResult flight;     // the shot flown whole, left alone
    bool done = false;
    int at = 0;            // the flight's poll that gets Enter (0: none, let it end itself)
};

// Nothing is flown yet: each continueStopSearch flies one trial, so a poll's work stays small.
StopSearch startStopSearch(const Shot& shot, int pollsAfterGone);
// One trial flight of the player on turn's shot; true once the search is done.
bool continueStopSearch(StopSearch& search);
