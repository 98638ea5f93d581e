// What the Windows game does on a desktop: text between the game's UTF-8 and the system's
// UTF-16, fatal messages in a dialog.
#pragma once
#include <string>

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// A window program has no console of its own: started from one, it answers there
// (--help, --version, a bad command line, the notes) where its output goes nowhere else.
void useStartingConsole();
// The fatal message in a dialog: a player who started the game from the desktop sees no
// text output.
void showFatalDialog(const std::string& text);
