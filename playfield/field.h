// The planet field: building a random round and drawing it.
#pragma once
#include <cstdint>

// Failed placements of one object after which the field is built again from the start
// with fresh draws: an early crowd of large planets can leave no room for the rest.
constexpr int placementAttemptLimit = 1000;
// How often the last buildField had to start the field again.
extern int fieldRestarts;

// Builds a new field when newField is not 0, then draws the field in every case.
void showField(int16_t newField);
// Tests BoxTable row game.checkRow; sets game.overlapFound to 1 when it fails.
void checkPlacement();
// Builds a new field (tables, planet count, ship positions) without drawing it.
void buildField();
// Draws the current field: the turn prompt, stars, planets, ships.
void drawField();
// Puts both ship images at the ships' positions.
void drawShips();
void drawStarfield();
