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

void showStatusMessage(int16_t code);
