// The message line and the winner/score row.
#pragma once
#include <cstdint>

enum StatusMessage : int16_t {
    Clear = 0,
    RedTurn = 1,
    GreenTurn = 2,
    MissileGone = 3,
    RedWins = 4,
    GreenWins = 5,
    Hits = 6,
    RoundOverHint = 7,
    MissileInFlight = 8,
    OutOfGas = 9,
    ConfirmExit = 10,
};

// Shows the message, and for three codes waits as well: MissileGone and OutOfGas wait
// for any key, ConfirmExit asks Y or N and ends the program on Y (see awaitAnswerTo).
void showStatusMessage(int16_t code);
// The message alone, on the message row or the winner and score row.
void drawStatusMessage(int16_t code);
// What a message waits for after it is drawn: any key, or the Y that ends the program;
// nothing for the other codes.
void awaitAnswerTo(int16_t code);
