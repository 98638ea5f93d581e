// Drawing the field: the turn prompt, a fresh starfield, the planets painted whole and
// the two ships. The flight reads these colours back to tell what the missile hit.
#include "playfield/field.h"

#include <cmath>

#include "platform/random.h"
#include "platform/screen.h"
#include "playfield/colours.h"
#include "playfield/game_state.h"
#include "turn/status_message.h"

namespace {

// Body colours by density, lightest blue for the least dense; a removed planet (density
// 0) is never filled, since its centre lies off the screen.
constexpr int bodyColour[] = {Colour::Space, Colour::LightBody, Colour::MidBody, Colour::DarkBody};

// Kept on purpose: y reaches 468, so the lowest stars can land on the prompt row below
// the playfield after the prompt is printed.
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
        drawCircle(planet.centreX, planet.centreY, 25 * planet.size, Colour::PlanetOutline);
        floodFill(planet.centreX, planet.centreY,
                  density >= 0 && density <= 3 ? bodyColour[density] : Colour::Space,
                  Colour::PlanetOutline);
    }
    drawShips();
}

void drawShips()
{
    // The whole rectangles are copied, black included, so no star stays on a ship.
    putImage(game.redX - redShipArea.centreDX, game.redY - redShipArea.centreDY, redShipImage,
             PutAction::Pset);
    putImage(game.greenX - greenShipArea.centreDX, game.greenY - greenShipArea.centreDY,
             greenShipImage, PutAction::Pset);
}

void drawStarfield()
{
    for (int round = 0; round < 150; ++round) {
        plotRandomStar(Colour::YellowStar);
        plotRandomStar(Colour::BlueStar);
    }
}
