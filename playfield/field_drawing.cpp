// Drawing the field: the turn prompt, a fresh starfield, the planets painted whole and
// the two ships. The flight reads these colours back to tell what the missile hit.
#include "playfield/field.h"

#include <cmath>

#include "platform/random.h"
#include "platform/screen.h"
#include "playfield/game_state.h"
#include "turn/status_message.h"

namespace {

// Body colours by density, lightest blue for the least dense; a removed planet (density
// 0) is never filled, since its centre lies off the screen.
constexpr int bodyColour[] = {0, 5, 13, 11};

void plotRandomStar(int attribute)
{
    const double x = std::floor(double(rnd()) * 640);
    const double y = std::floor(double(rnd()) * 414) + 55;
    plot(x, y, attribute);
}

}  // namespace

void drawField()
{
    showStatusMessage(game.turn == "R" ? RedTurn : GreenTurn);
    drawStarfield();
    for (int i = 1; i <= game.planetCount; ++i) {
        const PlanetRow& planet = planetTable[i];
        const int density = int(planet.density);
        drawCircle(planet.centreX, planet.centreY, 25 * planet.size, 15);
        floodFill(planet.centreX, planet.centreY, density >= 0 && density <= 3 ? bodyColour[density] : 0, 15);
    }
    // The whole rectangles are copied, black included, so no star stays on a ship.
    putImage(game.redX - 22, game.redY - 11, redShipImage, PutAction::Pset);
    putImage(game.greenX - 26, game.greenY - 11, greenShipImage, PutAction::Pset);
}

void drawStarfield()
{
    for (int round = 0; round < 150; ++round) {
        plotRandomStar(14);
        plotRandomStar(9);
    }
}
