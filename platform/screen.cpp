// The drawing services: screen mode, palette, lines, boxes, circles, arcs, fills,
// pixels and images, all through single pixels of the emulated adapter.
#include "platform/screen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/host.h"
#include "platform/platform_state.h"
#include "platform/trial.h"
#include "platform/vga_adapter.h"

namespace {

ScreenMode mode = ScreenMode::Text;

constexpr double twoPi = 6.283185307179586;

int attributeOf(int attribute)
{
    return attribute > 15 ? 15 : (attribute < 0 ? 0 : attribute);
}

bool onScreen(int x, int y)
{
    return x >= 0 && x < screenWidth && y >= 0 && y < screenHeight;
}

void setPixel(int x, int y, int attribute, VgaChanges& changes)
{
    if (onScreen(x, y) && vgaPutPixel(x, y, attribute))
        changes.add(x / 8, x / 8 + 1, y);
}

int getPixel(int x, int y)
{
    return onScreen(x, y) ? vgaPixel(x, y) : -1;
}

void pixelLine(int x1, int y1, int x2, int y2, int attribute, VgaChanges& changes)
{
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        setPixel(x1, y1, attribute, changes);
        if (x1 == x2 && y1 == y2)
            break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

// Calls visit(dx, dy) for every point of the midpoint circle of radius r: a closed,
// 8-connected outline, which keeps a 4-connected fill inside.
template <typename Visit>
void circlePoints(int r, Visit visit)
{
    if (r <= 0) {
        visit(0, 0);
        return;
    }
    int x = r, y = 0, err = 1 - r;
    while (x >= y) {
        const int points[8][2] = {{x, y},  {y, x},  {-y, x},  {-x, y},
                                  {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
        for (const auto& p : points)
            visit(p[0], p[1]);
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

double normalAngle(double a)
{
    a = std::fmod(a, twoPi);
    return a < 0 ? a + twoPi : a;
}

// The pixels of 64 neighbouring pixels of a row (eight bytes from offset) that hold the
// attribute, the leftmost in the top bit.
uint64_t matchingPixels(uint32_t offset, int attribute)
{
    uint64_t match = ~uint64_t(0);
    for (int p = 0; p < 4; ++p) {
        uint64_t bytes;
        std::memcpy(&bytes, vga.plane[p] + offset, sizeof bytes);
        bytes = __builtin_bswap64(bytes);   // the first byte on top, as it lies on the screen
        match &= (attribute & (1 << p)) ? bytes : ~bytes;
    }
    return match;
}

// The first pixel of row y from `from` towards `to` (either way, both on the screen) that
// holds the attribute (matching) or another one (!matching), 64 pixels at a time; one
// past `to` when there is none.
int findPixel(int y, int from, int to, int attribute, bool matching)
{
    const uint32_t rowStart = uint32_t(y) * bytesPerRow;
    const uint64_t flip = matching ? 0 : ~uint64_t(0);
    const uint64_t all = ~uint64_t(0);
    if (from <= to) {
        // Eight bytes from the byte of x hold x at bit 63 - (x - 8 * byte); the eight
        // bytes may reach into the next row, whose pixels are masked off.
        for (int x = from; x <= to;) {
            const int byte = x / 8, base = byte * 8;
            uint64_t found = (matchingPixels(rowStart + byte, attribute) ^ flip) & (all >> (x - base));
            if (to - base < 63)
                found &= all << (63 - (to - base));
            if (found)
                return base + std::countl_zero(found);
            x = base + 64;
        }
        return to + 1;
    }
    // Leftwards: eight bytes that end with the byte of x, or start the row.
    for (int x = from; x >= to;) {
        const int byte = std::max(x / 8 - 7, 0), base = byte * 8;
        uint64_t found = (matchingPixels(rowStart + byte, attribute) ^ flip) & (all << (63 - (x - base)));
        if (to > base)
            found &= all >> (to - base);
        if (found)
            return base + 63 - std::countr_zero(found);
        x = base - 1;
    }
    return to - 1;
}

// Real coordinates to pixels: nearest, halves to even.
int toPixel(double v)
{
    return int(std::nearbyint(v));
}

}  // namespace

void resetScreenState()
{
    mode = ScreenMode::Text;
}

bool setScreenMode(ScreenMode newMode)
{
    if (newMode == ScreenMode::Graphics) {
        if (!host().openScreen())
            return false;
    } else {
        host().closeScreen();
    }
    mode = newMode;
    vgaReset();
    locate(1, 1);
    return true;
}

ScreenMode screenMode()
{
    return mode;
}

void setPalette(int attribute, int red, int green, int blue)
{
    uint8_t* c = vga.dac[attribute & 15];
    const uint8_t value[3] = {uint8_t(red & 63), uint8_t(green & 63), uint8_t(blue & 63)};
    if (std::equal(value, value + 3, c))
        return;
    std::copy(value, value + 3, c);
    vgaMarkAll();
}

void clearScreen()
{
    for (auto& p : vga.plane)
        std::fill(p, p + planeSize, 0);
    vgaMarkAll();
    locate(1, 1);
}

void drawLine(double x1, double y1, double x2, double y2, int attribute)
{
    VgaChanges changes;
    pixelLine(toPixel(x1), toPixel(y1), toPixel(x2), toPixel(y2), attributeOf(attribute), changes);
}

void drawBox(double x1, double y1, double x2, double y2, int attribute)
{
    int a = attributeOf(attribute);
    int l = toPixel(x1), t = toPixel(y1), r = toPixel(x2), b = toPixel(y2);
    VgaChanges changes;
    pixelLine(l, t, r, t, a, changes);
    pixelLine(r, t, r, b, a, changes);
    pixelLine(r, b, l, b, a, changes);
    pixelLine(l, b, l, t, a, changes);
}

void fillBox(double x1, double y1, double x2, double y2, int attribute)
{
    int a = attributeOf(attribute);
    int l = toPixel(x1), t = toPixel(y1), r = toPixel(x2), b = toPixel(y2);
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, screenWidth - 1);
    b = std::min(b, screenHeight - 1);
    if (l > r || t > b)
        return;   // wholly off the screen
    VgaChanges changes;
    for (int y = t; y <= b; ++y)
        vgaFillRow(y, l, r, a, changes);
}

void plot(double x, double y, int attribute)
{
    VgaChanges changes;
    setPixel(toPixel(x), toPixel(y), attributeOf(attribute), changes);
}

int pixelAt(double x, double y)
{
    if (inTrial()) noteTrialRead(x, y);
    return getPixel(toPixel(x), toPixel(y));
}

void drawCircle(double x, double y, double radius, int attribute)
{
    int cx = toPixel(x), cy = toPixel(y), r = toPixel(radius), a = attributeOf(attribute);
    if (r < 0)
        return;
    VgaChanges changes;
    circlePoints(r, [&](int dx, int dy) { setPixel(cx + dx, cy + dy, a, changes); });
}

void drawArc(double x, double y, double radius, double startAngle, double endAngle, int attribute)
{
    int cx = toPixel(x), cy = toPixel(y), r = toPixel(radius), a = attributeOf(attribute);
    if (r < 0)
        return;
    double start = normalAngle(startAngle), end = normalAngle(endAngle);
    VgaChanges changes;
    circlePoints(r, [&](int dx, int dy) {
        // Counter-clockwise as seen: y grows downwards on the screen.
        double angle = normalAngle(std::atan2(double(-dy), double(dx)));
        bool inside = start <= end ? (angle >= start && angle <= end) : (angle >= start || angle <= end);
        if (inside)
            setPixel(cx + dx, cy + dy, a, changes);
    });
}

void floodFill(double x, double y, int fill, int border)
{
    int sx = toPixel(x), sy = toPixel(y);
    if (!onScreen(sx, sy))
        return;
    fill = attributeOf(fill);
    border = attributeOf(border);
    VgaChanges changes;
    // A seed, and the span of the row it was seeded from (none for the first).
    struct Seed {
        int x, y;
        int fromY = -1, fromLeft = 0, fromRight = -1;
    };
    std::vector<Seed> seeds{{sx, sy}};
    while (!seeds.empty()) {
        const Seed seed = seeds.back();
        seeds.pop_back();
        const int px = seed.x, py = seed.y;
        if (vgaPixel(px, py) == border)
            continue;
        // The span reaches out to the border pixels on either side, or the screen's edge.
        const int left = px > 0 ? findPixel(py, px - 1, 0, border, true) + 1 : 0;
        const int right = px < screenWidth - 1 ? findPixel(py, px + 1, screenWidth - 1, border, true) - 1
                                               : screenWidth - 1;
        // A span that already holds only the fill colour spreads no further.
        if (findPixel(py, left, right, fill, false) > right)
            continue;
        vgaFillRow(py, left, right, fill, changes);
        // A seed at the start of every stretch that is not border, in the rows above and
        // below.
        auto seedStretches = [&](int ny, int from, int to) {
            for (int i = from; i <= to; ++i) {
                i = findPixel(ny, i, to, border, false);
                if (i > to)
                    break;
                seeds.push_back({i, ny, py, left, right});
                i = findPixel(ny, i, to, border, true);
            }
        };
        for (int ny : {py - 1, py + 1}) {
            if (ny < 0 || ny >= screenHeight)
                continue;
            // The span the seed came from holds only the fill colour now: seeds there
            // would do nothing.
            if (ny == seed.fromY) {
                seedStretches(ny, left, std::min(right, seed.fromLeft - 1));
                seedStretches(ny, std::max(left, seed.fromRight + 1), right);
            } else {
                seedStretches(ny, left, right);
            }
        }
    }
}

Image captureImage(double x1, double y1, double x2, double y2)
{
    int l = toPixel(x1), t = toPixel(y1), r = toPixel(x2), b = toPixel(y2);
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    Image image;
    image.width = int16_t(r - l + 1);
    image.height = int16_t(b - t + 1);
    image.pixels.reserve(size_t(image.width) * image.height);
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x)
            image.pixels.push_back(uint8_t(std::max(getPixel(x, y), 0)));
    return image;
}

void putImage(double x, double y, const Image& image, PutAction action)
{
    int left = toPixel(x), top = toPixel(y);
    VgaChanges changes;
    for (int row = 0; row < image.height; ++row) {
        for (int column = 0; column < image.width; ++column) {
            int px = left + column, py = top + row;
            if (!onScreen(px, py))
                continue;   // clipped: a figure half off the screen still puts the rest
            int value = image.pixels[size_t(row) * image.width + column];
            setPixel(px, py, action == PutAction::Xor ? (vgaPixel(px, py) ^ value) : value, changes);
        }
    }
}
