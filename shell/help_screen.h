// The help page.
#pragma once

void showHelpScreen();
