// Leaving the program: unwinds to the host's main, which alone catches ProgramEnd.
#pragma once

struct ProgramEnd {
    int status;   // 0 when the player left, non-zero after a fatal message
};

[[noreturn]] void endProgram(int status = 0);
// Everything of the platform back to its start (tests run many games in one process).
void resetPlatform();
