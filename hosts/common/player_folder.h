// The player's own folder, where the programs keep what is the player's: recordings, the
// window's choices, a hosted network game to take up again.
#pragma once
#include <string>

// $XDG_DATA_HOME/kessomar2 when that is an absolute path, else $HOME/.local/share/kessomar2;
// "" when neither can be had. Takes the two variables' values (nullptr: unset).
std::string userDataFolder(const char* xdgDataHome, const char* home);

// The player's own folder: userDataFolder's, or on Windows %APPDATA%\kessomar2.
std::string playerDataFolder();
