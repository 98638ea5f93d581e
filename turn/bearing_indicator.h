// The aiming dial around the ship on turn, drawn and erased with XOR lines.
#pragma once

// Draws the indicator when game.bearingOn is -1, erases it when 1; negates bearingOn.
void drawBearingIndicator();
