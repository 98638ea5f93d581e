// Everything a flight changes, kept and put back whole: the game state, the planet and
// box tables, and the machine (display memory, text cursor, random numbers, clock). The
// computer's trial flights leave no trace through it.
#pragma once
#include "platform/trial.h"
#include "playfield/game_state.h"

struct GameSnapshot {
    GameState game;
    PlanetTable planets;
    BoxTable boxes;
    MachineSnapshot machine;
};

GameSnapshot takeGameSnapshot();
void putBackGameSnapshot(const GameSnapshot& snapshot);
