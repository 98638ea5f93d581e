// The colour attributes that carry meaning across the game. The flight reads colours
// back from the screen to tell what it hit, so whoever draws a planet, ship or star uses
// these and nothing else.
#pragma once

namespace Colour {
constexpr int Space = 0;            // empty space, and whatever an explosion blacks out

// Planets: a white outline round a body whose blue darkens with its density (the title
// picture's palette sets the three blues for the whole run).
constexpr int PlanetOutline = 15;
constexpr int LightBody = 5;        // density 1
constexpr int MidBody = 13;         // density 2
constexpr int DarkBody = 11;        // density 3

// The players' colours: their ships (two shades each) and their texts.
constexpr int Red = 4;
constexpr int BrightRed = 12;
constexpr int Green = 2;
constexpr int BrightGreen = 10;

constexpr int RedTrail = 8;         // dark red, set by the title picture's palette
constexpr int GreenTrail = 6;       // dark green, likewise
constexpr int YellowStar = 14;
constexpr int BlueStar = 9;
constexpr int Missile = 15;         // the missile image, put with XOR
constexpr int ExplosionRim = 12;
constexpr int ExplosionDisc = 4;

// Plain text: grey for the ordinary, white for what stands out.
constexpr int Grey = 7;
constexpr int White = 15;

// A colour under the missile image reads back as this.
constexpr int underMissile(int colour)
{
    return colour ^ Missile;
}
}  // namespace Colour
