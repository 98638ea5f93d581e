// Settings file.
#include "shell/settings.h"
void saveSettings() {}
void loadSettings() {}
