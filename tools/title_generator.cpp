// Draws the title screen with the game's own drawing code (name, starfield, planets and
// the two ships the game captures from it) and writes it as the picture file it loads.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/screen.h"
#include "platform/vga_adapter.h"
#include "playfield/colours.h"
#include "playfield/game_state.h"
#include "shell/title_picture.h"
#include "tools/pcx_writer.h"
#include "vga/graphics_text.h"

namespace {

struct Area {
    int x1, y1, x2, y2;   // corners included
    bool holds(int x, int y, int margin = 0) const
    {
        return x >= x1 - margin && x <= x2 + margin && y >= y1 - margin && y <= y2 + margin;
    }
};

// The game captures its ships from these rectangles; everything in them but the ship
// must stay black, and the menu is printed over the dark panel.
constexpr Area shipBox(const ShipImageArea& a)
{
    return {a.x1, a.y1, a.x2, a.y2};
}
constexpr Area redShipBox = shipBox(redShipArea);
constexpr Area greenShipBox = shipBox(greenShipArea);
constexpr Area menuArea{184, 160, 439, 287};

// r, R: red ship 4 and 12; g, G: green ship 2 and 10. Row 11 runs through each centre
// and is solid for well over the width of a missile step.
const char* const redShipArt[23] = {
    ".......................................",
    ".......................................",
    "..RRRRRRRRRRRRRR.......................",
    "...rrrrrrrrrr..........................",
    ".....RRrrrr............................",
    "......RRrrrr...........................",
    ".......RRrrrr..........................",
    "..RR....RRrrrr.......RRRRR.............",
    ".RrrR....RRrrrrRRRRRRR...RR............",
    "RRrrrRRRRRRRRRRRRRRRRR....RRR..........",
    "RrrrrrrrrrrrrrrrrrrrrrrrrrrrrRRRR......",
    "RrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrRRRRRR",
    "Rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.....",
    "RRrrrrrrrrrrrrrrrrrrrrrrrrrrrrr........",
    ".rrrr....rrrrrrrrrrrrrrrrrrr...........",
    "..rr....rrrrrr.........................",
    ".......rrrrr...........................",
    "......rrrrr............................",
    ".....rrrrr.............................",
    "...rrrrrrrrrr..........................",
    "..rrrrrrrrrrrrrr.......................",
    ".......................................",
    ".......................................",
};

const char* const greenShipArt[23] = {
    ".................................................",
    ".................................GGGGGGGGGGGGG...",
    "................................ggggggggggggggg..",
    "..............................GGggggggggg........",
    "...........................GGggggggggg...........",
    "........GGGGG...........GGggggggggg..............",
    "......GG.....GG......GGggggggggg.................",
    ".....G.........G..GGgggggggggg...........GGGGG...",
    "....GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGgggggG.",
    "...GGgggggggggggggggggggggggggggggggggggggggggg.G",
    "..GGgggggggggggggggggggggggggggggggggggggggggg.G.",
    "GGGggggggggggggggggggggggggggggggggggggggggggg.GG",
    "..gggggggggggggggggggggggggggggggggggggggggggg.g.",
    "...gggggggggggggggggggggggggggggggggggggggggggg.g",
    "....gggggggggggggggggggggggggggggggggggggggggg.g.",
    "..................ggggggggggggg..........ggggg...",
    ".....................ggggggggggg.................",
    "........................ggggggggggg..............",
    "...........................ggggggggggg...........",
    "..............................ggggggggggg........",
    "................................ggggggggggggggg..",
    ".................................ggggggggggggg...",
    ".................................................",
};

int artAttribute(char c)
{
    switch (c) {
    case 'r': return Colour::Red;
    case 'R': return Colour::BrightRed;
    case 'g': return Colour::Green;
    case 'G': return Colour::BrightGreen;
    default: return Colour::Space;
    }
}

void drawShip(const char* const art[23], const Area& area)
{
    fillBox(area.x1, area.y1, area.x2, area.y2, 0);
    for (int y = 0; y <= area.y2 - area.y1; ++y)
        for (int x = 0; x <= area.x2 - area.x1; ++x)
            plot(area.x1 + x, area.y1 + y, artAttribute(art[y][x]));
}

// A small generator of our own, so the picture comes out the same on every build.
uint32_t randomState = 20240601;
int randomBelow(int n)
{
    randomState = randomState * 1664525u + 1013904223u;
    return int((randomState >> 8) % uint32_t(n));
}

// A one-bit picture, row by row.
struct Mask {
    int width = 0, height = 0;
    std::vector<uint8_t> bits;
    Mask(int w, int h) : width(w), height(h), bits(size_t(w) * size_t(h), 0) {}
    bool at(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && bits[size_t(y) * width + x];
    }
    void set(int x, int y) { bits[size_t(y) * width + x] = 1; }
};

// Doubling that rounds the stair steps of diagonals off instead of blowing them up
// into blocks: a new pixel takes its neighbours' value where two of them agree.
Mask smoothDouble(const Mask& in)
{
    Mask out(in.width * 2, in.height * 2);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            bool p = in.at(x, y), a = in.at(x, y - 1), b = in.at(x + 1, y);
            bool c = in.at(x - 1, y), d = in.at(x, y + 1);
            bool e[4] = {
                (c == a && c != d && a != b) ? a : p,
                (a == b && a != c && b != d) ? b : p,
                (d == c && d != b && c != a) ? c : p,
                (b == d && b != a && d != c) ? d : p,
            };
            for (int i = 0; i < 4; ++i)
                if (e[i])
                    out.set(2 * x + (i & 1), 2 * y + (i >> 1));
        }
    }
    return out;
}

// The text in the console glyphs, smoothed up eight times and sampled down to scale
// times its size; blanks take half a cell.
Mask bigText(const std::string& text, int scale)
{
    int width = 0;
    for (char c : text)
        width += c == ' ' ? 4 : 8;
    Mask glyphs(width, glyphHeight);
    int left = 0;
    for (char c : text) {
        if (c == ' ') {
            left += 4;
            continue;
        }
        for (int r = 0; r < glyphHeight; ++r)
            for (int p = 0; p < 8; ++p)
                if (GlyphFont[uint8_t(c)][r] & (0x80 >> p))
                    glyphs.set(left + p, r);
        left += 8;
    }
    Mask fine = smoothDouble(smoothDouble(smoothDouble(glyphs)));
    Mask out(width * scale, glyphHeight * scale);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (fine.at((2 * x + 1) * 8 / (2 * scale), (2 * y + 1) * 8 / (2 * scale)))
                out.set(x, y);
    return out;
}

bool nearMask(const Mask& m, int x, int y, int radius)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= radius * radius + 1 && m.at(x + dx, y + dy))
                return true;
    return false;
}

// The name: slanted letters in a fire gradient, a white rim and a deep blue shadow.
void drawTitle()
{
    const int scale = 6;
    Mask text = bigText("Kessomar II", scale);
    // Trim to the rows that hold ink, so the gradient spans the letters themselves.
    int top = text.height, bottom = -1;
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x)
            if (text.at(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    const double slant = 0.22;
    const int inkHeight = bottom - top + 1;
    const int screenTop = 28;
    const int slantWidth = int(slant * inkHeight);
    const int screenLeft = (screenWidth - text.width - slantWidth) / 2;

    Mask screen(screenWidth, screenHeight);
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < text.width; ++x)
            if (text.at(x, y)) {
                int sx = screenLeft + x + int(slant * (bottom - y));
                int sy = screenTop + y - top;
                if (sx >= 0 && sx < screenWidth)
                    screen.set(sx, sy);
            }

    const int shadowShift = 6;
    const int yEnd = std::min(screenHeight - 1, screenTop + inkHeight + shadowShift + 3);
    for (int y = screenTop - 3; y <= yEnd; ++y) {
        for (int x = 0; x < screenWidth; ++x) {
            if (screen.at(x, y)) {
                double t = double(y - screenTop) / inkHeight;
                plot(x, y, t < 0.40 ? 14 : t < 0.72 ? 12 : 4);
            } else if (nearMask(screen, x, y, 2)) {
                plot(x, y, 15);
            } else if (nearMask(screen, x - shadowShift, y - shadowShift, 2)) {
                plot(x, y, 1);
            }
        }
    }
}

void drawCentredText(int y, const std::string& text, uint16_t colour)
{
    drawGraphicsText(int16_t(y), int16_t((80 - int(text.size())) / 2 + 1), text, colour);
}

// Planets as the game paints them, white rim and flat body, with a few craters.
struct Planet {
    int x, y, radius, body;
};

void drawPlanet(const Planet& p)
{
    drawCircle(p.x, p.y, p.radius, Colour::PlanetOutline);
    floodFill(p.x, p.y, p.body, Colour::PlanetOutline);
}

void drawCrater(int x, int y, int radius, int shade)
{
    drawCircle(x, y, radius, shade);
    floodFill(x, y, shade, shade);
}

// A missile's path from the red ship bending round the small planet, as a dotted
// trail in the red player's trail colour.
void drawTrail()
{
    const double x0 = 84, y0 = 416, cx = 250, cy = 250, x1 = 430, y1 = 392;
    for (int i = 0; i <= 800; ++i) {
        double t = i / 800.0;
        double x = (1 - t) * (1 - t) * x0 + 2 * t * (1 - t) * cx + t * t * x1;
        double y = (1 - t) * (1 - t) * y0 + 2 * t * (1 - t) * cy + t * t * y1;
        if (pixelAt(x, y) == 0)
            plot(x, y, Colour::RedTrail);
    }
    fillBox(x1 + 1, y1 - 1, x1 + 3, y1 + 1, Colour::Missile);
}

bool starAllowed(int x, int y)
{
    if (redShipBox.holds(x, y, 4) || greenShipBox.holds(x, y, 4) || menuArea.holds(x, y, 8))
        return false;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (pixelAt(x + dx, y + dy) != 0)
                return false;
    return true;
}

void drawStars()
{
    // Dim grey stars in plenty, fewer bright ones in the game's star colours.
    const int colours[] = {7, 7, 7, 8, 9, 14, 15};
    for (int placed = 0, tries = 0; placed < 280 && tries < 20000; ++tries) {
        int x = randomBelow(screenWidth), y = randomBelow(screenHeight);
        if (!starAllowed(x, y))
            continue;
        plot(x, y, colours[randomBelow(7)]);
        ++placed;
    }
    // A few sparkling ones: a white centre with grey rays.
    for (int placed = 0, tries = 0; placed < 7 && tries < 2000; ++tries) {
        int x = randomBelow(screenWidth), y = randomBelow(screenHeight);
        bool clear = true;
        for (int d = -3; d <= 3 && clear; ++d)
            clear = starAllowed(x + d, y) && starAllowed(x, y + d);
        if (!clear)
            continue;
        plot(x, y, 15);
        for (int d = 1; d <= 2; ++d) {
            int shade = d == 1 ? 7 : 8;
            plot(x + d, y, shade);
            plot(x - d, y, shade);
            plot(x, y + d, shade);
            plot(x, y - d, shade);
        }
        ++placed;
    }
}

void drawTitleScreen()
{
    vgaReset();
    setTitlePalette();

    const Planet planets[] = {
        {560, 262, 75, Colour::DarkBody},
        {92, 262, 50, Colour::MidBody},
        {300, 360, 25, Colour::LightBody},
        {462, 352, 12, Colour::LightBody},
    };
    for (const Planet& p : planets)
        drawPlanet(p);
    drawCrater(535, 232, 14, 13);
    drawCrater(590, 300, 9, 13);
    drawCrater(575, 215, 5, 13);
    drawCrater(72, 245, 9, 11);
    drawCrater(110, 290, 6, 11);
    drawCrater(292, 352, 5, 13);

    drawBox(172, 148, 451, 299, 9);
    drawBox(175, 151, 448, 296, 1);
    drawTitle();
    drawCentredText(118, "A   G R A V I T Y   D U E L   F O R   T W O", 9);
    drawTrail();
    drawStars();
    drawShip(redShipArt, redShipBox);
    drawShip(greenShipArt, greenShipBox);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.gph\n", argv[0]);
        return 64;
    }
    drawTitleScreen();
    std::vector<uint8_t> picture = encodeScreenPcx();
    if (long(picture.size()) > largestTitlePicture) {
        std::fprintf(stderr, "%s: the picture takes %zu bytes, more than the game can load (%ld)\n",
                     argv[0], picture.size(), largestTitlePicture);
        return 1;
    }
    if (!writeFileBytes(argv[1], picture)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
