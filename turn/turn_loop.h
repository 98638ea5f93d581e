// The game proper: the key loop of the two players and the status frame.
#pragma once

// Never returns: the game ends the program from its exit question.
void playGame();
void drawStatusBar();
// The space bar: the player on turn fires with the angle and velocity that stand, and
// the turn passes to the other player (the computer opponent tries its shots with it).
void fire();
