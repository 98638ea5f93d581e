// The aiming dial around the ship on turn: ticks every 10 degrees and a pointer in the
// launch direction, all XOR lines, so that the same call again takes it off the screen.
#include "turn/bearing_indicator.h"

#include <cmath>

#include "playfield/game_state.h"
#include "vga/xor_line.h"

namespace {

constexpr uint16_t tickMode = 6151;      // XOR with colour 7
constexpr uint16_t pointerMode = 6159;   // XOR with colour 15
constexpr int dialRadius = 27;
constexpr int pointerInner = 24;
constexpr int pointerOuter = 39;
constexpr int tickGap = 4;               // degrees either side of the pointer left free

// Halves to even, as every real stored into an integer.
int16_t nearest(long double v)
{
    return int16_t(std::nearbyint(v));
}

// From radius r1 to r2 along direction degrees around (x, y).
void radialLine(int16_t x, int16_t y, int degrees, int r1, int r2, uint16_t mode)
{
    const float t = float(degrees / 360.0L * 2 * game.pi);
    const long double c = std::cos((long double)t), s = std::sin((long double)t);
    drawXorLine(nearest(x + c * r1), nearest(y + s * r1), nearest(x + c * r2),
                nearest(y + s * r2), mode);
}

// a - b brought into -180..179.
int angleDifference(int a, int b)
{
    int d = (a - b) % 360;
    if (d < -180)
        d += 360;
    if (d >= 180)
        d -= 360;
    return d;
}

}  // namespace

void drawBearingIndicator()
{
    const bool red = game.turn == "R";
    const int16_t x = int16_t((red ? game.redX : game.greenX) - 2);
    const int16_t y = red ? game.redY : game.greenY;

    // Erasing uses the direction that was drawn, whatever the angle has become since.
    int16_t direction = game.bearingShownAngle;
    if (game.bearingOn == -1)
        direction = red ? nearest(-(long double)game.redAngle)
                        : nearest((long double)game.greenAngle + 180);

    for (int d = 0; d < 360; d += 10) {
        // A tick under the pointer would turn their shared pixels to 7 XOR 15.
        const int off = angleDifference(direction, d);
        if (off >= -tickGap && off <= tickGap)
            continue;
        const int length = d % 90 == 0 ? 6 : 4;
        radialLine(x, y, d, dialRadius, dialRadius + length, tickMode);
    }
    radialLine(x, y, direction, pointerInner, pointerOuter, pointerMode);

    game.bearingOn = int16_t(-game.bearingOn);
    game.bearingShownAngle = direction;
}
