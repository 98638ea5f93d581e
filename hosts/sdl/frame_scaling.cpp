// The frame's placement in the window and its nearest-neighbour scaling (see frame_scaling.h).
#include "hosts/sdl/frame_scaling.h"

#include <algorithm>

#include "platform/vga_adapter.h"

PixelRect placeFrame(int windowWidth, int windowHeight)
{
    int scale = std::min(windowWidth / screenWidth, windowHeight / screenHeight);
    int w, h;
    if (scale >= 1) {
        w = screenWidth * scale;
        h = screenHeight * scale;
    } else if (windowWidth * screenHeight <= windowHeight * screenWidth) {
        w = windowWidth;
        h = windowWidth * screenHeight / screenWidth;
    } else {
        h = windowHeight;
        w = windowHeight * screenWidth / screenHeight;
    }
    return PixelRect{(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

namespace {

// Window pixel i (from the placement's edge) shows frame pixel i * frameSize / placed.
// The first window pixel showing frame pixel s, and so the span that frame pixels
// [from, to) cover.
int firstShowing(int s, int frameSize, int placed)
{
    return int((int64_t(s) * placed + frameSize - 1) / frameSize);
}

}  // namespace

PixelRect windowRectOf(const PixelRect& area, const PixelRect& placement)
{
    int x0 = firstShowing(area.x, screenWidth, placement.width);
    int x1 = firstShowing(area.x + area.width, screenWidth, placement.width);
    int y0 = firstShowing(area.y, screenHeight, placement.height);
    int y1 = firstShowing(area.y + area.height, screenHeight, placement.height);
    return PixelRect{placement.x + x0, placement.y + y0, x1 - x0, y1 - y0};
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
