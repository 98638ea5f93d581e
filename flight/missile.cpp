// One shot of the player on turn: the missile flies step by step under the pull of the
// planet rows, draws itself and its trail, and ends on a planet, a ship, far away, on
// Enter or after its last step.
#include "flight/missile.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "flight/effects.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "playfield/colours.h"
#include "playfield/game_state.h"
#include "turn/status_message.h"

namespace {

using Colour::underMissile;

constexpr int16_t maxSteps = 30000;
constexpr float farAway = 2000;       // beyond this from the origin along an axis it is lost
constexpr int16_t guardRadius = 25;   // no hit test until the missile is this far out

// The divisor that scales the launch velocity and the pull to the machine's pace.
long double stepDivisor()
{
    long double divisor = (long double)(game.planetCount - 2) * game.stepDivisorPerPlanet +
                          game.stepDivisorBase;
    // Only a hand-edited settings file makes it 0 or less; the flight then keeps the
    // divisor the settings loader puts in place of a bad one instead of dividing by it.
    if (divisor <= 0)
        divisor = 60;
    return divisor;
}

// Mass times the gravitational constant over the squared distance, in the game's units:
// 160.08 x density x size / (distance^2 x divisor) pixels per step per step.
float pullAt(const PlanetRow& row, float distance, long double divisor)
{
    // A missile on a row's very centre has no direction to be pulled in; empty and
    // destroyed rows (density and size 0) would otherwise give 0 / 0 here.
    if (distance == 0)
        return 0;
    const long double mass = (long double)row.density * row.size * 1.5e24f * 6.67e-11 * 1e3f;
    const long double spread = (long double)1e6f * 2.5f * distance;
    return float(mass / (spread * spread * (divisor * 100.0f)));
}

// The direction of a whole-pixel offset from the missile to a row's centre: the angle
// off the horizontal, the distance, and the angle's sine and cosine.
struct Offset {
    int16_t dx = 0, dy = 0;   // dx 0: an empty slot (straight above or below is never kept)
    float angle = 0, distance = 0;
    long double sine = 0, cosine = 0;
};

Offset offsetOf(int16_t dx, int16_t dy, float keptAngle)
{
    Offset o{dx, dy};
    // Straight above or below, the row keeps the angle of its last computation.
    o.angle = dx != 0 ? float(std::fabs(std::atan((long double)dy / dx))) : keptAngle;
    o.distance = float(std::sqrt((long double)dx * dx + (long double)dy * dy));
    o.sine = std::sin((long double)o.angle);
    o.cosine = std::cos((long double)o.angle);
    return o;
}

// The same offset always gives the same numbers: a missile that stays on its pixel, the
// empty rows (which share a centre) and flights that pass where others passed look them
// up here instead of taking an arc tangent, a sine and a cosine again.
Offset knownOffsets[8192];

const Offset& offsetFor(int16_t dx, int16_t dy, float keptAngle)
{
    static Offset straight;
    if (dx == 0) {
        straight = offsetOf(dx, dy, keptAngle);
        return straight;
    }
    const uint32_t hash = uint32_t(uint16_t(dx)) * 0x9E3779B1u ^ uint32_t(uint16_t(dy)) * 0x85EBCA77u;
    Offset& known = knownOffsets[hash >> 19];
    if (known.dx != dx || known.dy != dy)
        known = offsetOf(dx, dy, keptAngle);
    return known;
}

// To whole pixels: to nearest, halves to even, as std::nearbyint. std::rint gives the
// same value without saving the floating-point environment, and a value in range goes
// to an integer through double, sparing the x87 unit a change of its rounding mode.
int16_t wholePixels(long double v)
{
    const long double r = std::rint(v);
    if (r >= -32768 && r <= 32767)
        return int16_t(int32_t(double(r)));
    return int16_t(r);
}

bool readsAny(int c1, int c2, std::initializer_list<int> colours)
{
    for (int colour : colours)
        if (c1 == colour || c2 == colour)
            return true;
    return false;
}

StatusMessage otherPlayersPrompt()
{
    return game.turn == "R" ? GreenTurn : RedTurn;
}

// The crater, then every planet whose centre pixel the explosions have blacked out
// blows up as a whole; a row is looked at after the explosions of the rows before it.
void hitPlanet(float x, float y, int c1, int c2)
{
    // The lightest body loses the largest crater, the densest the smallest.
    // Kept on purpose: the outline counts as a hit and cuts the middle crater.
    int16_t crater = 7;
    if (readsAny(c1, c2, {underMissile(Colour::LightBody)}))
        crater = 13;
    else if (readsAny(c1, c2, {underMissile(Colour::MidBody), underMissile(Colour::PlanetOutline)}))
        crater = 10;
    explode(x, y, crater);

    for (int i = 1; i <= game.planetCount; ++i) {
        PlanetRow& row = planetTable[i];
        if (pixelAt(row.centreX, row.centreY) != 0)
            continue;
        explode(row.centreX, row.centreY, int16_t(std::nearbyint(row.size * 25.0L)));
        row.centreX = -1;
        row.centreY = 0;
        row.density = 0;
        row.size = 0;
    }
    showStatusMessage(otherPlayersPrompt());
}

// A ship is hit: the winner is whoever owns the other ship, also when a missile comes
// back to its own.
void hitShip(bool redWins, float x, float y)
{
    // The calibration only times its flights; its target ship stays as it is.
    if (game.calibrating == 1)
        return;
    explode(x, y, 10);
    if (redWins) {
        explode(game.greenX, game.greenY, 30);
        ++game.redHits;
        showStatusMessage(RedWins);
    } else {
        explode(game.redX, game.redY, 30);
        ++game.greenHits;
        showStatusMessage(GreenWins);
    }
    showStatusMessage(Hits);
    showStatusMessage(Clear);
    showStatusMessage(RoundOverHint);
    game.roundOver = 1;
}

}  // namespace

void addPlanetPulls(float x, float y, float& vx, float& vy)
{
    // Every row up to the setting counts, planet or not, as it did when the calibration
    // measured a step.
    const long double divisor = stepDivisor();
    for (int i = 1; i <= game.maxPlanets; ++i) {
        PlanetRow& row = planetTable[i];
        const int16_t dx = wholePixels((long double)row.centreX - x);
        const int16_t dy = wholePixels((long double)row.centreY - y);
        const Offset& offset = offsetFor(dx, dy, row.offsetAngle);
        row.offsetAngle = offset.angle;
        row.distance = offset.distance;
        row.pull = pullAt(row, row.distance, divisor);
        row.pullY = float(offset.sine * row.pull);
        if (dy < 0)
            row.pullY = -row.pullY;
        row.pullX = float(offset.cosine * row.pull);
        if (dx < 0)
            row.pullX = -row.pullX;
    }
    for (int i = 1; i <= game.maxPlanets; ++i) {
        vx = vx + planetTable[i].pullX;
        vy = vy + planetTable[i].pullY;
    }
}

namespace {

// A missile in flight and what its drawing needs to remember from step to step.
struct Flight {
    int16_t launchX = 0, launchY = 0;   // the shooter's ship
    int trailColour = 0;
    float x = 0, y = 0;                 // where the missile is
    float prevX = 0, prevY = 0;         // where it was a step before: the trail runs from here
    float vx = 0, vy = 0;               // displacement per step
    int imageHidden = 1;                // 1 while the image is not on the screen
    int launchGuard = 1;                // 1 until the missile is guardRadius out: no hit test
    int16_t step = 1;
};

// The start vector from the angle and velocity of the player on turn.
Flight launchMissile()
{
    const bool red = game.turn == "R";
    Flight flight;
    flight.launchX = red ? game.redX : game.greenX;
    flight.launchY = red ? game.redY : game.greenY;
    flight.x = flight.prevX = flight.launchX;
    flight.y = flight.prevY = flight.launchY;
    flight.trailColour = red ? Colour::RedTrail : Colour::GreenTrail;
    if (red) {
        game.shotSpeed = game.redVelocity;
        game.shotAngle = -game.redAngle;
    } else {
        game.shotSpeed = game.greenVelocity;
        game.shotAngle = float((long double)game.greenAngle + 180);
    }

    game.shotSpeed = float(game.shotSpeed / stepDivisor());
    const float a = float(game.shotAngle / 360.0L * 2 * game.pi);
    flight.vy = float(std::sin((long double)a) * game.shotSpeed);
    flight.vx = float(std::cos((long double)a) * game.shotSpeed);
    return flight;
}

// Moves the image from (x, y) to (newX, newY) and draws the trail's last segment, or
// takes the image off when the missile leaves the visible area.
void drawStep(Flight& flight, float newX, float newY, bool visible)
{
    const float x = flight.x, y = flight.y;
    if (!visible) {
        // Blanked, not XORed away: whatever lay under the image there is lost.
        if (flight.imageHidden == 0)
            fillBox(x - 1.0, y - 1.0, x + 1.0, y + 1.0, Colour::Space);
        flight.imageHidden = 1;
        return;
    }
    // Coming back, the image is put where the missile was so that the next put removes
    // it again; that spot may lie partly off the screen, where putImage clips.
    if (flight.imageHidden == 1) {
        putImage(x - 1.0, y - 1.0, missileImage, PutAction::Xor);
        flight.imageHidden = 0;
    }
    putImage(x - 1.0, y - 1.0, missileImage, PutAction::Xor);
    drawLine(flight.prevX, flight.prevY, x, y, flight.trailColour);
    putImage(newX - 1.0, newY - 1.0, missileImage, PutAction::Xor);
}

// Whether the missile has come guardRadius away from its own ship.
bool clearOfLaunch(const Flight& flight, float newX, float newY)
{
    const int16_t gx = int16_t(std::nearbyint((long double)newX - flight.launchX));
    const int16_t gy = int16_t(std::nearbyint((long double)newY - flight.launchY));
    const int16_t g =
        int16_t(std::nearbyint(std::sqrt((long double)gx * gx + (long double)gy * gy)));
    return g > guardRadius;
}

// Reads the two pixels under the image just put at (x, y) and ends the flight on a
// planet or a ship; returns whether it did.
bool hitTest(float x, float y)
{
    // Both pixels lie under the image, so each reads the colour underneath XOR the
    // image's 15: planet outline 15 and bodies 5, 13, 11 read 0, 10, 2, 4; the green
    // ship's 10 and 2 read 5 and 13; the red ship's 4 and 12 read 11 and 3. Space, stars
    // and trails read other colours.
    const int c1 = pixelAt(x, y);
    const int c2 = pixelAt(x + 1.0, y);
    if (readsAny(c1, c2,
                 {underMissile(Colour::PlanetOutline), underMissile(Colour::LightBody),
                  underMissile(Colour::MidBody), underMissile(Colour::DarkBody)})) {
        hitPlanet(x, y, c1, c2);
        return true;
    }
    if (readsAny(c1, c2, {underMissile(Colour::BrightGreen), underMissile(Colour::Green)})) {
        hitShip(true, x, y);
        return true;
    }
    if (readsAny(c1, c2, {underMissile(Colour::Red), underMissile(Colour::BrightRed)})) {
        hitShip(false, x, y);
        return true;
    }
    return false;
}

// One step: a poll, the pull, the move, the drawing and the tests that may end the
// flight. Returns false once the flight is over.
bool stepMissile(Flight& flight)
{
    game.lastKey = pollKey();
    addPlanetPulls(flight.x, flight.y, flight.vx, flight.vy);
    const float newX = flight.x + flight.vx;
    const float newY = flight.y + flight.vy;

    if (std::fabs(newX) > farAway || std::fabs(newY) > farAway) {
        showStatusMessage(MissileGone);
        showStatusMessage(otherPlayersPrompt());
        return false;
    }

    const bool visible = newX >= 2 && newX <= 636 && newY >= 58 && newY <= 462;
    drawStep(flight, newX, newY, visible);
    if (visible) {
        if (flight.launchGuard == 1) {
            if (clearOfLaunch(flight, newX, newY))
                flight.launchGuard = 0;
        } else if (hitTest(newX, newY)) {
            return false;
        }
    }

    flight.prevX = flight.x;
    flight.prevY = flight.y;
    flight.x = newX;
    flight.y = newY;

    if (game.lastKey == Key::Enter) {
        // Kept on purpose: still inside the guard, there is no explosion and the image
        // stays where it was drawn.
        if (flight.launchGuard == 0)
            explode(flight.x, flight.y, 5);
        showStatusMessage(otherPlayersPrompt());
        return false;
    }
    if (++flight.step > maxSteps) {
        showStatusMessage(OutOfGas);
        showStatusMessage(otherPlayersPrompt());
        return false;
    }
    return true;
}

}  // namespace

void flyMissile()
{
    Flight flight = launchMissile();
    while (stepMissile(flight)) {
    }
}
