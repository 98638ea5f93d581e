// How long a flight step takes here, against the 11 ms machine slice each step is given:
// the bare pull and move of seven planet rows, and a whole flight on the headless host.
#include <chrono>
#include <cstdio>
#include <string>

#include "flight/missile.h"
#include "hosts/headless/headless_host.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "playfield/game_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// A field of seven planets with the settings the calibration gives for it.
void sevenPlanets()
{
    resetGameState();
    game.pi = 3.1415f;
    game.maxPlanets = 7;
    game.planetCount = 7;
    game.stepDivisorBase = 10;
    game.stepDivisorPerPlanet = -0.1818182f;
    game.soundOn = 1;
    const float rows[8][4] = {{0, 0, 0, 0},       {1, 1, 120, 150}, {2, 2, 260, 330},
                              {3, 1, 400, 120},   {1, 3, 520, 300}, {2, 1, 330, 200},
                              {3, 2, 180, 400},   {2, 3, 460, 420}};
    for (int i = 1; i <= 7; ++i) {
        planetTable[i].density = rows[i][0];
        planetTable[i].size = rows[i][1];
        planetTable[i].centreX = rows[i][2];
        planetTable[i].centreY = rows[i][3];
    }
    missileImage = Image{3, 3, std::vector<uint8_t>(9, 15)};
}

void report(const char* what, long steps, Clock::duration elapsed)
{
    double seconds = std::chrono::duration<double>(elapsed).count();
    double perStep = seconds / steps;
    std::printf("%-40s %12.0f steps/s  %9.3f us a step  %8.4f%% of the 11 ms slice\n", what,
                steps / seconds, perStep * 1e6, 100 * perStep / sliceSeconds);
}

// The computation alone: the pull of every row and the move, over a path that sweeps
// the field so that the trigonometry sees changing arguments.
void bareComputation()
{
    sevenPlanets();
    const long steps = 300'000;
    float x = 10, y = 60, vx = 0, vy = 0;
    double checksum = 0;
    auto start = Clock::now();
    for (long i = 0; i < steps; ++i) {
        addPlanetPulls(x, y, vx, vy);
        x = 10 + float(i % 620);
        y = 60 + float((i / 620) % 400);
        checksum += vx + vy;
    }
    report("bare flight computation, 7 rows:", steps, Clock::now() - start);
    std::printf("%-40s %g\n", "  (checksum)", checksum);
}

// Whole flights through the field (its planets are not drawn, so nothing stops the
// missile but straying), with the keyboard poll, the image and trail drawing and the
// virtual clock of the headless host, until 30000 steps are flown.
void headlessFlights()
{
    HeadlessHost headless;
    headless.echoText = false;
    resetPlatform();
    setHost(&headless);
    setScreenMode(ScreenMode::Graphics);
    sevenPlanets();
    game.turn = std::string("R");
    game.redX = 40, game.redY = 250;
    game.redAngle = 20;
    game.redVelocity = 30;

    // Keys that the flights drop; the message that ends a flight takes one of them.
    std::string script;
    for (int i = 0; i < 40000; ++i)
        script += "x ";
    headless.setScript(parseKeyScript(script).tokens);

    long steps = 0, flights = 0;
    auto start = Clock::now();
    while (steps < 30000) {
        int before = headless.polls;
        flyMissile();
        steps += headless.polls - before - 1;
        ++flights;
    }
    auto elapsed = Clock::now() - start;
    setHost(nullptr);
    report("whole headless flights, 7 rows:", steps, elapsed);
    std::printf("%-40s %ld steps in %ld flights\n", "", steps, flights);
}

}  // namespace

int main()
{
    bareComputation();
    headlessFlights();
    return 0;
}
