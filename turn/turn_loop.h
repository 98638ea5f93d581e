// The game proper: the key loop of the two players and the status frame.
#pragma once

// Never returns: the game ends the program from its exit question.
void playGame();
void drawStatusBar();
