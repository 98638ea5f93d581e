// Building a random field: the planets and both ships placed at random, each inside its
// bounding box, no box leaving the allowed area or overlapping an earlier one.
#include "playfield/field.h"

#include <cmath>

#include "platform/clock.h"
#include "platform/random.h"
#include "platform/screen.h"
#include "playfield/colours.h"
#include "playfield/game_state.h"

int fieldRestarts = 0;

namespace {

// floor(rnd * n) + base: one draw of the generator.
int16_t draw(int n, int base)
{
    return int16_t(std::floor(double(rnd()) * n) + base);
}

void setBox(int row, int left, int right, int top, int bottom)
{
    boxTable[row].left = int16_t(left);
    boxTable[row].right = int16_t(right);
    boxTable[row].top = int16_t(top);
    boxTable[row].bottom = int16_t(bottom);
}

void drawPlanet()
{
    PlanetRow& planet = planetTable[game.checkRow];
    planet.density = draw(3, 1);
    planet.size = draw(3, 1);
    planet.centreX = draw(590, 25);
    planet.centreY = draw(414 - 50 * int(planet.size), 55);
    const int r = 25 * int(planet.size) + 10;   // 10 pixels of room beyond the outline
    const int x = int(planet.centreX), y = int(planet.centreY);
    setBox(game.checkRow, x - r, x + r, y - r, y + r);
}

void drawRedShip()
{
    game.redX = draw(262, 58);
    game.redY = draw(389, 55);
    setBox(9, game.redX - 25, game.redX + 25, game.redY - 15, game.redY + 15);
}

void drawGreenShip()
{
    game.greenX = draw(257, 355);
    game.greenY = draw(389, 55);
    setBox(10, game.greenX - 30, game.greenX + 30, game.greenY - 15, game.greenY + 15);
}

// Draws the object of row checkRow until it fits; false when it did not fit within the
// attempt limit. Every attempt draws all its values anew.
bool place(void (*drawObject)())
{
    for (int attempt = 0; attempt < placementAttemptLimit; ++attempt) {
        drawObject();
        checkPlacement();
        if (game.overlapFound == 0)
            return true;
        game.overlapFound = 0;
    }
    return false;
}

bool placeEverything()
{
    for (int row = 1; row < tableRows; ++row) {
        planetTable[row] = PlanetRow{};
        boxTable[row] = BoxRow{};
    }
    game.planetCount = draw(game.maxPlanets - 3, 4);
    for (game.checkRow = 1; game.checkRow <= game.planetCount; ++game.checkRow)
        if (!place(drawPlanet))
            return false;
    game.checkRow = 9;
    if (!place(drawRedShip))
        return false;
    game.checkRow = 10;
    return place(drawGreenShip);
}

}  // namespace

void showField(int16_t newField)
{
    if (newField != 0)
        buildField();
    drawField();
}

void buildField()
{
    randomize(timer());
    fillBox(0, 54, 639, 479, Colour::Space);
    // A field that leaves no room for one of its objects is given up and drawn again
    // from the planet count on, continuing the same random sequence.
    fieldRestarts = 0;
    while (!placeEverything())
        ++fieldRestarts;
}

void checkPlacement()
{
    const int k = game.checkRow;
    const BoxRow& box = boxTable[k];
    if (box.left < 2 || box.right > 638 || box.top < 85 || box.bottom > 478) {
        game.overlapFound = 1;
        return;
    }
    // Boxes that only share an edge coordinate do not overlap; empty rows (all 0) never do.
    for (int j = 1; j < k; ++j) {
        const BoxRow& other = boxTable[j];
        if (box.left < other.right && other.left < box.right && box.top < other.bottom &&
            other.top < box.bottom) {
            game.overlapFound = 1;
            return;
        }
    }
}
