// The snapshot of what a flight changes (see game_snapshot.h).
#include "playfield/game_snapshot.h"

#include <cstring>

// Copies the globals and the machine state out and back, piece by piece; the two tables are plain
// arrays, which cannot be assigned, so memcpy moves each by its full size.
GameSnapshot takeGameSnapshot()
{
    GameSnapshot snapshot;
    snapshot.game = game;
    std::memcpy(snapshot.planets, planetTable, sizeof planetTable);
    std::memcpy(snapshot.boxes, boxTable, sizeof boxTable);
    snapshot.machine = takeMachineSnapshot();
    return snapshot;
}

void putBackGameSnapshot(const GameSnapshot& snapshot)
{
    game = snapshot.game;
    std::memcpy(planetTable, snapshot.planets, sizeof planetTable);
    std::memcpy(boxTable, snapshot.boxes, sizeof boxTable);
    putBackMachineSnapshot(snapshot.machine);
}
