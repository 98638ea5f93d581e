// The drawing services: screen mode, palette, lines, boxes, circles, arcs, fills,
// pixels and images, all through single pixels of the emulated adapter.
#include "platform/screen.h"

#include <algorithm>
#include <bit>
#include <cmath>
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

// The first pixel of row y from `from` towards `to` (either way, both on the screen) that
// holds the attribute (matching) or another one (!matching), a byte at a time; one past
// `to` when there is none.
int findPixel(int y, int from, int to, int attribute, bool matching)
{
    const uint32_t rowStart = uint32_t(y) * bytesPerRow;
    const uint8_t flip = matching ? 0 : 0xFF;
    if (from <= to) {
        uint8_t bits = uint8_t(0xFF >> (from & 7));   // pixels from `from` on
        for (int b = from / 8; b <= to / 8; ++b, bits = 0xFF) {
            const uint8_t found = uint8_t((vgaMatch(rowStart + b, attribute) ^ flip) & bits);
            if (found)
                return std::min(b * 8 + std::countl_zero(found), to + 1);
        }
        return to + 1;
    }
    uint8_t bits = uint8_t(0xFF << (7 - (from & 7)));   // pixels up to `from`
    for (int b = from / 8; b >= to / 8; --b, bits = 0xFF) {
        const uint8_t found = uint8_t((vgaMatch(rowStart + b, attribute) ^ flip) & bits);
        if (found)
            return std::max(b * 8 + 7 - std::countr_zero(found), to - 1);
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
    std::vector<std::pair<int, int>> seeds{{sx, sy}};
    while (!seeds.empty()) {
        auto [px, py] = seeds.back();
        seeds.pop_back();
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
        for (int ny : {py - 1, py + 1}) {
            if (ny < 0 || ny >= screenHeight)
                continue;
            // A seed at the start of every stretch that is not border.
            for (int i = left; i <= right; ++i) {
                i = findPixel(ny, i, right, border, false);
                if (i > right)
                    break;
                seeds.push_back({i, ny});
                i = findPixel(ny, i, right, border, true);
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
