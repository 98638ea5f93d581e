// What the window game does for a player who started it from a desktop rather than a
// terminal: fatal messages in a dialog too, and the libraries kept quiet on stderr.
#pragma once
#include <string>

struct SDL_Window;

// Before SDL starts: no Wayland probe that cannot succeed, and no ALSA error lines when
// the machine has no sound card (the game plays on silently then).
void quietLibraries();
// Around SDL's video start: true when no session bus is known, and the bus library is
// then kept from launching one (releaseBusLaunch with that value puts the environment back).
bool holdBackBusLaunch();
void releaseBusLaunch(bool heldBack);
// Is there any display to open a window on?
bool anyDisplay();
// What SDL last said went wrong.
std::string lastLibraryError();
// The fatal message in a dialog as well, when standard output is no terminal that
// the player could be looking at.
void showFatalDialog(const std::string& text);
// The game's ship as the window's icon (the installed icons' drawing), where the build
// drew one.
void giveWindowIcon(SDL_Window* window);
