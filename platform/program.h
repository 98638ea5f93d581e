// Leaving the program: the one way out (endProgram), the fatal message that leaves in text
// mode, and the runner every host's main starts the game with.
#pragma once
#include <string>

class Host;

struct ProgramEnd {
    int status;   // 0 when the player left, non-zero after a fatal message
};

// Unwinds to runProgram with the status; an output file not yet finished is dropped.
[[noreturn]] void endProgram(int status = 0);
// Asks the game to end at its next keyboard poll or wait, as endProgram(status) would
// there. Safe in a signal handler (a stop asked from outside ends the game cleanly).
void requestProgramEnd(int status);
// The status asked for, 0 while nobody asked.
int programEndRequested();
// Leaves graphics for text mode, prints the message on its own line and the detail (what
// helps the player find the fault) below it, and ends the program with status 1.
[[noreturn]] void fatalError(const std::string& message, const std::string& detail = "");
// Runs program (the game's startUp) on the host until it ends, and returns the program's
// exit status: endProgram's, or 1 after a failure nothing caught on the way (one line
// "Internal error: ..." in text mode). A host's own exceptions (the headless run's stop)
// pass through. The host stays set for the caller to look at.
int runProgram(Host& host, void (*program)());
// Everything of the platform back to its start (tests run many games in one process).
void resetPlatform();
