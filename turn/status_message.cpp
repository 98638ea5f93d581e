// The message line at the bottom of the screen, the winner and score row under the
// status frame, and the waits that three messages make.
#include "turn/status_message.h"

#include <string>

#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "playfield/colours.h"
#include "playfield/game_state.h"

namespace {

void waitForAnyKey()
{
    // The key only ends the wait; it is not kept in lastKey.
    while (pollKey().empty()) {
    }
}

// The shooter's colour for the flight messages; any other turn leaves the colour as it is.
void setTurnColour()
{
    if (game.turn == "R")
        setColour(Colour::Red);
    if (game.turn == "G")
        setColour(Colour::Green);
}

void printAt(int row, int column, const char* text)
{
    locate(row, column);
    printText(text, false);
}

void askToExit()
{
    for (;;) {
        game.lastKey = pollKey();
        if (game.lastKey == "Y" || game.lastKey == "y")
            endProgram(0);
        if (game.lastKey == "N" || game.lastKey == "n")
            return;
    }
}

}  // namespace

void showStatusMessage(int16_t code)
{
    drawStatusMessage(code);
    awaitAnswerTo(code);
}

void drawStatusMessage(int16_t code)
{
    // The 80th blank must not scroll the screen: the cursor waits at the end of the row
    // and every message below places it anew.
    locate(30, 1);
    printText(std::string(80, ' '), false);

    // The computer opponent reads the message row back: a row in the colour of the side
    // on turn (the turn message) asks it to move, any white (the exit question, the
    // round-over hint) tells it to wait (askedToMove, opponent/opponent.cpp).
    switch (code) {
    case RedTurn:
        setColour(Colour::Red);
        printAt(30, 20, " Red's Turn.  Choose angle and velocity.");
        break;
    case GreenTurn:
        setColour(Colour::Green);
        printAt(30, 20, " Green's Turn.  Choose angle and velocity.");
        break;
    case MissileGone:
        setTurnColour();
        printAt(30, 10, "It's gone, and it ain't comin' back.  Press any key to continue.");
        break;
    case RedWins:
        locate(5, 32);
        setColour(Colour::BrightRed);
        printText(" !!!", false);
        setColour(Colour::White);
        printText(" Red Wins ", false);
        setColour(Colour::BrightRed);
        printText("!!! ", true);
        break;
    case GreenWins:
        locate(5, 32);
        setColour(Colour::BrightGreen);
        printText("!!!", false);
        setColour(Colour::White);
        printText(" Green Wins ", false);
        setColour(Colour::BrightGreen);
        printText("!!!", true);
        break;
    case Hits:
        locate(5, 2);
        setColour(Colour::White);
        printText("Red's Hits  = ", false);
        setColour(Colour::BrightRed);
        printNumber(int32_t(game.redHits));
        locate(5, 61);
        setColour(Colour::White);
        printText("Green's Hits  = ", false);
        setColour(Colour::BrightGreen);
        printNumber(int32_t(game.greenHits));
        setColour(Colour::White);
        break;
    case RoundOverHint:
        setColour(Colour::White);
        printAt(30, 13, "Press F2 for a new round, or Esc to exit Kessomar II");
        break;
    case MissileInFlight:
        // Kept on purpose: "Missle" here and in OutOfGas is how the game has always
        // spelt it.
        setColour(game.turn == "R" ? Colour::Red : Colour::Green);
        printAt(30, 20, "Missle in flight.  Press Enter to terminate.");
        break;
    case OutOfGas:
        setTurnColour();
        printAt(30, 14, "The missle ran out of gas.  Press any key to continue.");
        if (game.soundOn == 1)
            for (int f = 100; f >= 40; f -= 10)
                sound(f, 0.5);
        break;
    case ConfirmExit:
        setColour(Colour::White);
        printAt(30, 30, "Exit to DOS ? (Y/N)");
        break;
    default:   // Clear, and any unknown code: the blank row alone
        break;
    }
}

void awaitAnswerTo(int16_t code)
{
    if (code == MissileGone || code == OutOfGas)
        waitForAnyKey();
    else if (code == ConfirmExit)
        askToExit();
}
