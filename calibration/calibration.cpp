// The calibration run: counts the busy loop's passes per clock tick and times two test
// flights with the game's own flight code, then stores the step divisors they give.
#include "calibration/calibration.h"

#include "flight/effects.h"
#include "flight/missile.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "playfield/field.h"
#include "playfield/game_state.h"
#include "shell/settings.h"

int32_t countTickLoops()
{
    int32_t count = 0;
    // Start counting at the very beginning of a tick.
    int t = tickCount();
    while (tickCount() == t) {
    }
    t = tickCount();
    do
        ++count;
    while (tickCount() == t);
    return count;
}

StepDivisors calibratedDivisors(double firstFlightSeconds, double secondFlightSeconds)
{
    // A flight shorter than the clock's resolution reads as 0 seconds; it is counted as
    // one tick, the least the clock could have seen, so the divisor stays finite and
    // positive. Kept on purpose: a flight across midnight reads negative and is saved
    // so; the next load replaces the negative divisor.
    auto measured = [](double seconds) -> long double {
        return seconds == 0 ? 1.0L / ticksPerSecond : (long double)seconds;
    };
    const float r1 = float(6 / measured(firstFlightSeconds));
    const float r2 = float(6 / measured(secondFlightSeconds));
    StepDivisors result;
    result.base = r2;
    result.perPlanet = float(((long double)r1 - r2) / 5);
    return result;
}

void runCalibration()
{
    game.calibrating = 1;
    game.soundOn = 1;
    game.planetCount = 7;
    game.maxPlanets = 7;
    game.stepDivisorBase = 1.0f;
    game.stepDivisorPerPlanet = 0.004f;

    clearScreen();
    locate(1, 1);
    printText("Calibration test in progress.", true);

    game.loopsPerTick = countTickLoops();

    game.redX = 30;
    game.redY = 100;
    game.greenX = 580;
    game.greenY = 100;
    game.redVelocity = 10.0f;
    game.turn = "R";
    drawShips();

    // Seven planets' worth of divisor, seven rows visited per step.
    const float t1 = timer();
    flyMissile();
    const float t2 = timer();
    explode(580, 100, 30);
    drawShips();

    // Two planets: the divisor changes, the rows visited per step stay seven.
    game.planetCount = 2;
    game.turn = "G";
    game.greenAngle = 0;
    game.greenVelocity = 10.0f;
    const float t3 = timer();
    flyMissile();
    const float t4 = timer();
    explode(30, 100, 30);

    const StepDivisors divisors = calibratedDivisors(double(t2) - t1, double(t4) - t3);
    game.stepDivisorBase = divisors.base;
    game.stepDivisorPerPlanet = divisors.perPlanet;
    saveSettings();

    locate(13, 1);
    printText("Calibration completed.  ", true);
    locate(15, 1);
    printText("Settings have been saved to disk, and will be used the next time that you ", true);
    printText("      play Kessomar II.", true);
    locate(18, 1);
    printText("Press any key to continue.", true);

    while (pollKey().empty()) {
    }

    game.calibrating = 0;
    game.redVelocity = 0;
    game.greenVelocity = 0;
    game.greenAngle = 0;
}
