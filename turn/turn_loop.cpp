// The turn loop.
#include "turn/turn_loop.h"
#include "platform/program.h"
void playGame() { endProgram(0); }
void drawStatusBar() {}
