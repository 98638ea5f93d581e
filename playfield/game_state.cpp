// The global game state and tables.
#include "playfield/game_state.h"

// Defines the shared globals once; resetGameState gives them fresh default values, the tables row
// by row because arrays cannot be assigned whole.
GameState game;
PlanetTable planetTable;
BoxTable boxTable;
Image missileImage;
Image redShipImage;
Image greenShipImage;

void resetGameState()
{
    game = GameState{};
    for (int i = 0; i < tableRows; ++i) {
        planetTable[i] = PlanetRow{};
        boxTable[i] = BoxRow{};
    }
    missileImage = Image{};
    redShipImage = Image{};
    greenShipImage = Image{};
}
