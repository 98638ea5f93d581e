// One shot of the player on turn, under the pull of the planets.
#pragma once

void flyMissile();
// One step's pull of PlanetTable rows 1..maxPlanets on a missile at (x, y), added to its
// displacement per step (vx, vy); writes the rows' working columns.
void addPlanetPulls(float x, float y, float& vx, float& vy);
