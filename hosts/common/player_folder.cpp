// The player's own folder, from the environment.
#include "hosts/common/player_folder.h"

#include <cstdlib>

std::string userDataFolder(const char* xdgDataHome, const char* home)
{
    // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
    if (xdgDataHome && xdgDataHome[0] == '/')
        return std::string(xdgDataHome) + "/kessomar2";
    if (home && home[0] != '\0')
        return std::string(home) + "/.local/share/kessomar2";
    return "";
}

std::string playerDataFolder()
{
#ifdef _WIN32
    // The roaming folder of the user's programs (UTF-8, as the program's code page is).
    const char* appData = std::getenv("APPDATA");
    return appData && *appData ? std::string(appData) + "\\kessomar2" : "";
#else
    return userDataFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
#endif
}
