// Help page.
#include "shell/help_screen.h"
void showHelpScreen() {}
