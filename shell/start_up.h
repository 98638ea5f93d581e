// Program entry: first values, the graphics screen, the missile image, the main menu.
#pragma once

[[noreturn]] void startUp();
[[noreturn]] void runMainMenu();
[[noreturn]] void showVgaError();
