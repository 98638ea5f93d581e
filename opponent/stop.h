// Where the computer stops its missile with Enter once it is gone for good: the shot flown
// whole as a trial, then flown again with Enter at a poll after it was last in the field.
#pragma once
#include "opponent/aim.h"

struct StopSearch {
    Shot shot;
    int afterGone = 0;     // polls to wait after the missile was last in the field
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
