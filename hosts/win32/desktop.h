// What the Windows game does on a desktop: text between the game's UTF-8 and the system's
// UTF-16, the player's own folder, fatal messages in a dialog.
#pragma once
#include <string>

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// %APPDATA%\kessomar2 ("" when the system does not say where the player's folder is).
std::string userDataDirectory();
// The fatal message in a dialog: a player who started the game from the desktop sees no
// text output.
void showFatalDialog(const std::string& text);
