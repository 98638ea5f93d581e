// The frame's placement in the window and its scaling (see frame_scaling.h).
#include "hosts/common/frame_scaling.h"

#include <algorithm>

#include "platform/vga_adapter.h"

namespace {

// The largest picture of the frame's shape that fits, centred.
PixelRect fitFrame(int windowWidth, int windowHeight)
{
    int w, h;
    if (int64_t(windowWidth) * screenHeight <= int64_t(windowHeight) * screenWidth) {
        w = windowWidth;
        h = int(int64_t(windowWidth) * screenHeight / screenWidth);
    } else {
        h = windowHeight;
        w = int(int64_t(windowHeight) * screenWidth / screenHeight);
    }
    return PixelRect{(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

int wholeScale(int windowWidth, int windowHeight)
{
    return std::min(windowWidth / screenWidth, windowHeight / screenHeight);
}

// Window pixel i (from the placement's edge) shows frame pixel i * frameSize / placed.
// The first window pixel showing frame pixel s, and so the span that frame pixels
// [from, to) cover.
int firstShowing(int s, int frameSize, int placed)
{
    return int((int64_t(s) * placed + frameSize - 1) / frameSize);
}

// The blends of one axis: frameSize pixels blown up by the smallest whole number that
// reaches placed (so no more than halved again), then sampled linearly at the centre of
// each of the placed pixels.
std::vector<ScaleTap> axisTaps(int frameSize, int placed)
{
    const int64_t factor = std::max<int64_t>(1, (placed + frameSize - 1) / frameSize);
    const int64_t blown = frameSize * factor;
    std::vector<ScaleTap> taps(size_t(std::max(placed, 0)));
    for (int i = 0; i < placed; ++i) {
        // The sample's position in the blown-up picture is ((2i + 1) * blown - placed) /
        // (2 * placed), a pixel's centre being at its index.
        int64_t position = std::max<int64_t>(0, (2 * int64_t(i) + 1) * blown - placed);
        int64_t index = position / (2 * int64_t(placed));
        int64_t fraction = position % (2 * int64_t(placed));
        ScaleTap& tap = taps[size_t(i)];
        tap.first = int(index / factor);
        tap.second = int(std::min(index + 1, blown - 1) / factor);
        tap.weight = tap.first == tap.second ? 0 : int((fraction * 256 + placed) / (2 * int64_t(placed)));
    }
    return taps;
}

// The window pixels [from, to) of one axis whose blends take any of the frame pixels
// [first, end).
void tapSpan(const std::vector<ScaleTap>& taps, int first, int end, int& from, int& to)
{
    auto begin = std::lower_bound(taps.begin(), taps.end(), first,
                                  [](const ScaleTap& t, int v) { return t.second < v; });
    auto stop = std::upper_bound(taps.begin(), taps.end(), end - 1,
                                 [](int v, const ScaleTap& t) { return v < t.first; });
    from = int(begin - taps.begin());
    to = std::max(from, int(stop - taps.begin()));
}

uint32_t blend(uint32_t a, uint32_t b, int weight)
{
    uint32_t rb = ((a & 0xFF00FF) * uint32_t(256 - weight) + (b & 0xFF00FF) * uint32_t(weight)) >> 8;
    uint32_t g = ((a & 0xFF00) * uint32_t(256 - weight) + (b & 0xFF00) * uint32_t(weight)) >> 8;
    return (rb & 0xFF00FF) | (g & 0xFF00);
}

}  // namespace

PixelRect placeFrame(int windowWidth, int windowHeight, ScaleMode mode)
{
    int scale = wholeScale(windowWidth, windowHeight);
    if (mode == ScaleMode::Stretch)
        return PixelRect{0, 0, windowWidth, windowHeight};
    if (mode == ScaleMode::Fit || scale < 1)
        return fitFrame(windowWidth, windowHeight);
    int w = screenWidth * scale, h = screenHeight * scale;
    return PixelRect{(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

ScaleMode defaultScaleMode(bool fullScreen, int screenWidthPx, int screenHeightPx)
{
    if (!fullScreen)
        return ScaleMode::Integer;
    int unused = screenHeightPx - screenHeight * wholeScale(screenWidthPx, screenHeightPx);
    return 4 * unused > screenHeightPx ? ScaleMode::Fit : ScaleMode::Integer;
}

FrameLayout layoutFrame(int windowWidth, int windowHeight, ScaleMode mode)
{
    FrameLayout layout;
    layout.placement = placeFrame(windowWidth, windowHeight, mode);
    const PixelRect& p = layout.placement;
    layout.smooth = p.width % screenWidth != 0 || p.height % screenHeight != 0;
    if (layout.smooth) {
        layout.columns = axisTaps(screenWidth, p.width);
        layout.rows = axisTaps(screenHeight, p.height);
    }
    return layout;
}

PixelRect windowRectOf(const PixelRect& area, const PixelRect& placement)
{
    int x0 = firstShowing(area.x, screenWidth, placement.width);
    int x1 = firstShowing(area.x + area.width, screenWidth, placement.width);
    int y0 = firstShowing(area.y, screenHeight, placement.height);
    int y1 = firstShowing(area.y + area.height, screenHeight, placement.height);
    return PixelRect{placement.x + x0, placement.y + y0, x1 - x0, y1 - y0};
}

PixelRect windowRectOf(const PixelRect& area, const FrameLayout& layout)
{
    if (!layout.smooth)
        return windowRectOf(area, layout.placement);
    int x0, x1, y0, y1;
    tapSpan(layout.columns, area.x, area.x + area.width, x0, x1);
    tapSpan(layout.rows, area.y, area.y + area.height, y0, y1);
    return PixelRect{layout.placement.x + x0, layout.placement.y + y0, x1 - x0, y1 - y0};
}

PixelRect drawScaled(const uint32_t* frame, const PixelRect& area, const PixelRect& placement,
                     uint32_t* pixels, int pitch)
{
    PixelRect out = windowRectOf(area, placement);
    for (int wy = out.y; wy < out.y + out.height; ++wy) {
        int sy = int(int64_t(wy - placement.y) * screenHeight / placement.height);
        const uint32_t* source = frame + size_t(sy) * screenWidth;
        uint32_t* target = pixels + size_t(wy) * pitch;
        for (int wx = out.x; wx < out.x + out.width; ++wx)
            target[wx] = source[int64_t(wx - placement.x) * screenWidth / placement.width];
    }
    return out;
}

PixelRect drawScaled(const uint32_t* frame, const PixelRect& area, const FrameLayout& layout,
                     uint32_t* pixels, int pitch)
{
    if (!layout.smooth)
        return drawScaled(frame, area, layout.placement, pixels, pitch);
    const PixelRect& p = layout.placement;
    PixelRect out = windowRectOf(area, layout);
    if (out.width <= 0 || out.height <= 0)
        return out;
    // Each frame row is blended across once, into one of two lines (the two rows that
    // the window rows take turns to blend down are mostly the same from row to row).
    std::vector<uint32_t> lines(2 * size_t(out.width));
    int lineRow[2] = {-1, -1};
    // The line of frameRow, blended across; the line of keptRow stays.
    auto across = [&](int frameRow, int keptRow) -> const uint32_t* {
        for (int i = 0; i < 2; ++i)
            if (lineRow[i] == frameRow)
                return &lines[size_t(i) * out.width];
        int i = lineRow[0] == keptRow ? 1 : 0;
        lineRow[i] = frameRow;
        uint32_t* line = &lines[size_t(i) * out.width];
        const uint32_t* source = frame + size_t(frameRow) * screenWidth;
        const ScaleTap* column = &layout.columns[size_t(out.x - p.x)];
        for (int x = 0; x < out.width; ++x, ++column)
            line[x] = column->weight ? blend(source[column->first], source[column->second], column->weight)
                                     : source[column->first];
        return line;
    };
    for (int wy = out.y; wy < out.y + out.height; ++wy) {
        const ScaleTap& row = layout.rows[size_t(wy - p.y)];
        uint32_t* target = pixels + size_t(wy) * pitch + out.x;
        const uint32_t* upper = across(row.first, row.second);
        if (row.weight == 0) {
            for (int x = 0; x < out.width; ++x)
                target[x] = 0xFF000000u | upper[x];
            continue;
        }
        const uint32_t* lower = across(row.second, row.first);
        for (int x = 0; x < out.width; ++x)
            target[x] = 0xFF000000u | blend(upper[x], lower[x], row.weight);
    }
    return out;
}
