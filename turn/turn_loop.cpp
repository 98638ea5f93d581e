// The game proper: the status frame at the top of the screen and the key loop of the two
// players, who share one keyboard and take turns firing.
#include "turn/turn_loop.h"

#include <cctype>
#include <cmath>
#include <string>

#include "flight/effects.h"
#include "flight/missile.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/random.h"
#include "platform/screen.h"
#include "playfield/field.h"
#include "playfield/colours.h"
#include "playfield/game_state.h"
#include "shell/help_screen.h"
#include "turn/angle_velocity_entry.h"
#include "turn/bearing_indicator.h"
#include "turn/status_message.h"
#include "vga/graphics_text.h"

namespace {

void showTurnMessage()
{
    showStatusMessage(game.turn == "R" ? RedTurn : GreenTurn);
}

// Puts the indicator back for the player on turn after the screen lost it.
void redrawBearingIndicator()
{
    game.bearingOn = -1;
    drawBearingIndicator();
}

void printValue(int row, int column, int colour, float value)
{
    locate(row, column);
    setColour(colour);
    printNumber(double(value));
}

void printWord(int column, int hotColour, const char* hot, int colour, const char* rest)
{
    locate(3, column);
    setColour(hotColour);
    printText(hot, false);
    setColour(colour);
    printText(rest, false);
}

bool isLetterKey(char letter)
{
    return game.lastKey.size() == 1 && std::toupper((unsigned char)game.lastKey[0]) == letter;
}

}  // namespace

void fire()
{
    // The indicator leaves the screen during the flight but stays switched on.
    if (game.bearingOn == 1) {
        drawBearingIndicator();
        game.bearingOn = 1;
    }
    showStatusMessage(MissileInFlight);
    playLaunchSound();
    flyMissile();
    // Also after a hit, so the next round begins with the player who did not fire last.
    game.turn = game.turn == "G" ? "R" : "G";
    if (game.bearingOn == 1 && game.roundOver == 0)
        redrawBearingIndicator();
}

void drawStatusBar()
{
    setColour(Colour::Grey);
    drawGraphicsText(5, 1,
                     std::string(" F1 = Help/Info   F2 = New Round   F3 = Sound(") +
                         (game.soundOn == 1 ? "On" : "Off") + ") ",
                     Colour::Grey);
    drawGraphicsText(5, 52, std::string("F4 = Bearing") + (game.bearingOn == 1 ? "(On) " : "(Off)"), Colour::Grey);
    drawGraphicsText(5, 70, "Esc = Exit", Colour::Grey);

    // printNumber's sign blank stands left of the first digit, so a positive angle starts
    // one column earlier than a negative one and their first marks line up.
    printWord(1, Colour::BrightRed, " A", Colour::Red, "ngle =");
    printValue(3, game.redAngle >= 0 ? 9 : 10, Colour::Red, game.redAngle);
    printWord(21, Colour::BrightRed, "V", Colour::Red, "elocity =");
    printValue(3, 31, Colour::Red, game.redVelocity);
    printWord(45, Colour::BrightGreen, "A", Colour::Green, "ngle =");
    printValue(3, game.greenAngle >= 0 ? 52 : 53, Colour::Green, game.greenAngle);
    printWord(63, Colour::BrightGreen, "V", Colour::Green, "elocity =");
    printValue(3, 73, Colour::Green, game.greenVelocity);

    drawLine(0, 24, 639, 24, Colour::Grey);
    drawBox(0, 0, 639, 53, Colour::Grey);
    if (game.roundOver == 0) {
        if (game.turn == "R")
            showStatusMessage(RedTurn);
        if (game.turn == "G")
            showStatusMessage(GreenTurn);
    }
}

void playGame()
{
    clearScreen();
    randomize(timer());
    const float r = rnd();
    game.turn = std::floor(2 * double(r)) == 1 ? "G" : "R";
    game.soundOn = 1;
    showField(1);
    drawStatusBar();

    for (;;) {
        do
            game.lastKey = pollKey();
        while (game.lastKey.empty());

        // Every test sees lastKey as the actions before it left it.
        if (game.lastKey == extendedKey(Key::F2)) {
            showField(1);
            game.roundOver = 0;
            if (game.bearingOn == 1)
                redrawBearingIndicator();
        }
        if (game.lastKey == extendedKey(Key::F1)) {
            // Kept on purpose: after a finished round the winner line and the score do not
            // come back, and neither does a switched-on indicator.
            showHelpScreen();
            showField(0);
            drawStatusBar();
            if (game.bearingOn == 1 && game.roundOver == 0)
                redrawBearingIndicator();
            if (game.roundOver == 1)
                showStatusMessage(RoundOverHint);
        }
        if (game.lastKey == extendedKey(Key::F3)) {
            game.soundOn = int16_t(-game.soundOn);
            drawStatusBar();
        }
        if (game.lastKey == extendedKey(Key::F4)) {
            drawBearingIndicator();
            drawStatusBar();
        }
        if (game.lastKey == Key::Esc) {
            showStatusMessage(ConfirmExit);
            showTurnMessage();
        }
        if ((isLetterKey('A') || isLetterKey('V')) && game.roundOver == 0)
            editAngleOrVelocity();
        if (game.lastKey == Key::Space && game.roundOver == 0)
            fire();
    }
}
