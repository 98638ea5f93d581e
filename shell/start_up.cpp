// Program entry: the first values of the game state, the graphics screen, the missile
// image, and the main menu that hands over to the game, help and calibration.
#include "shell/start_up.h"

#include "calibration/calibration.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "playfield/colours.h"
#include "playfield/game_state.h"
#include "shell/help_screen.h"
#include "shell/settings.h"
#include "shell/title_picture.h"
#include "turn/turn_loop.h"

void startUp()
{
    game.pi = 3.1415f;   // kept on purpose: a shot at 90 degrees leans a little, as it always has
    game.bearingOn = -1;
    game.stepDivisorBase = 10.0f;

    if (!setScreenMode(ScreenMode::Graphics))
        showVgaError();
    setColour(7);

    // The missile: a filled circle of radius 2, of which the middle 3 x 3 is kept.
    // The circle stays in the corner until the title picture covers it.
    drawCircle(2, 2, 2, Colour::Missile);
    floodFill(2, 2, Colour::Missile, Colour::Missile);
    missileImage = captureImage(1, 1, 3, 3);

    runMainMenu();
}

void showVgaError()
{
    clearScreen();
    setScreenMode(ScreenMode::Text);
    printText("Error:  Requires Color VGA", true);
    endProgram(1);
}

void runMainMenu()
{
    struct MenuLine {
        int row;
        const char* text;
    };
    static const MenuLine menu[] = {
        {11, "Enter =  Play the Game"},
        {13, " F1   =  Help & Information"},
        {15, " F10  =  Calibrate Kessomar II"},
        {16, "         to your computer."},
        {18, " Esc  =  Exit to DOS"},
    };
    for (;;) {
        showTitlePicture();
        setColour(7);
        for (const MenuLine& line : menu) {
            locate(line.row, 24);
            printText(line.text, true);
        }
        for (;;) {
            do
                game.lastKey = pollKey();
            while (game.lastKey.empty());

            if (game.lastKey == Key::Enter) {
                loadSettings();
                playGame();
                endProgram(0);
            }
            if (game.lastKey == extendedKey(Key::F1)) {
                showHelpScreen();
                break;
            }
            if (game.lastKey == extendedKey(Key::F10)) {
                runCalibration();
                break;
            }
            if (game.lastKey == Key::Esc)
                endProgram(0);
        }
    }
}
