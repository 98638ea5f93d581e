// The one game state, the planet and box tables and the three images, shared by every
// procedure of the game.
#pragma once
#include <cstdint>
#include <string>
#include "platform/screen.h"

struct GameState {
    int16_t checkRow = 0;              // BoxTable row the placement check tests (9 red, 10 green)
    int16_t overlapFound = 0;          // 1 when that box left the allowed area or overlapped
    std::string lastKey;               // last key string read with pollKey
    std::string turn;                  // player on turn: "R" or "G"
    int16_t planetCount = 0;           // planets of the current field, rows 1..planetCount
    int16_t roundOver = 0;             // 1 once a ship has been hit
    float entryResult = 0;             // number of the last field edit ended with Enter
    int16_t soundOn = 0;               // 1 on, -1 off
    float redAngle = 0;                // degrees, as entered
    float redVelocity = 0;
    int16_t redX = 0;                  // red ship's centre
    int16_t redY = 0;
    int16_t redHits = 0;               // rounds won by red
    float pi = 0;                      // held as 3.1415, not the exact value
    float greenAngle = 0;
    float greenVelocity = 0;
    int16_t greenX = 0;
    int16_t greenY = 0;
    int16_t greenHits = 0;
    float shotSpeed = 0;               // velocity per step of the missile in flight
    float shotAngle = 0;               // launch direction of the missile in flight, screen degrees
    int16_t bearingOn = 0;             // 1 indicator on, -1 off
    int16_t bearingShownAngle = 0;     // whole-degree direction the indicator was drawn at
    int16_t maxPlanets = 0;            // setting: most planets, and rows the flight visits
    int16_t calibrating = 0;           // 1 while the calibration flies its test missiles
    float stepDivisorBase = 0;         // setting: step divisor for two planets
    int32_t loopsPerTick = 0;          // setting: busy-loop passes per clock tick
    float stepDivisorPerPlanet = 0;    // setting: change of the divisor per planet above two
};

// One row of PlanetTable; column 0 is never used.
struct PlanetRow {
    float unused = 0;
    float density = 0;       // 1..3, 0 for a removed planet
    float size = 0;          // 1..3, radius 25 x size; 0 for a removed planet
    float centreX = 0;       // -1 for a removed planet
    float centreY = 0;
    float offsetAngle = 0;   // flight working values from here on
    float distance = 0;
    float pull = 0;
    float pullY = 0;
    float pullX = 0;
};

// One row of BoxTable; column 0 is never used.
struct BoxRow {
    int16_t unused = 0;
    int16_t left = 0;
    int16_t right = 0;
    int16_t top = 0;
    int16_t bottom = 0;
};

constexpr int tableRows = 11;   // rows 0..10, row 0 never used
using PlanetTable = PlanetRow[tableRows];
using BoxTable = BoxRow[tableRows];

// Where a ship image comes from in the title picture (corners included), and where the
// ship's position lies in it: the image is put that far up and left of the position.
struct ShipImageArea {
    int16_t x1, y1, x2, y2;
    int16_t centreDX, centreDY;
};
constexpr ShipImageArea redShipArea{42, 405, 80, 427, 22, 11};
constexpr ShipImageArea greenShipArea{511, 408, 559, 430, 26, 11};

extern GameState game;
extern PlanetTable planetTable;
extern BoxTable boxTable;
extern Image missileImage;
extern Image redShipImage;
extern Image greenShipImage;

// Everything back to 0 or empty, as when the program starts.
void resetGameState();
