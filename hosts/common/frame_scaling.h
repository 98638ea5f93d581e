// Where the 640 x 480 frame goes in the window, and drawing a changed part of it there:
// whole-number scales pixel for pixel, any other scale sharp (each frame pixel blown up
// by a whole number first, then scaled linearly to the final size).
#pragma once
#include <cstdint>
#include <vector>

#include "hosts/common/window_options.h"

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the frame goes in a window of this size, centred with black borders:
//   Integer: the largest whole-number scale that fits; a window smaller than the frame
//            gets it shrunk as Fit does.
//   Fit:     the largest picture of the frame's 4:3 shape that fits.
//   Stretch: the whole window.
PixelRect placeFrame(int windowWidth, int windowHeight, ScaleMode mode = ScaleMode::Integer);

// The mode for a player who chose none: the whole-number scale, except in full screen
// when it would leave more than a quarter of the screen's height unused.
ScaleMode defaultScaleMode(bool fullScreen, int screenWidthPx, int screenHeightPx);

// One window column (or row) of a placement that is no whole-number scale: the two frame
// columns it blends, and the second's weight out of 256.
struct ScaleTap {
    int first = 0, second = 0, weight = 0;
};

// The frame's placement and, when it is no whole-number scale, the blend of every
// window column and row inside it.
struct FrameLayout {
    PixelRect placement;
    bool smooth = false;
    std::vector<ScaleTap> columns, rows;   // one per pixel of the placement (smooth only)
};
FrameLayout layoutFrame(int windowWidth, int windowHeight, ScaleMode mode);

// The window pixels that show the frame's pixels in area, the frame being at placement
// at a whole-number scale.
PixelRect windowRectOf(const PixelRect& area, const PixelRect& placement);
// The window pixels that any pixel of area reaches, in any layout.
PixelRect windowRectOf(const PixelRect& area, const FrameLayout& layout);

// Draws area of the frame (0xAARRGGBB, 640 pixels a row) at placement into 32-bit window
// pixels (pitch in pixels), nearest-neighbour; returns the window pixels it wrote.
PixelRect drawScaled(const uint32_t* frame, const PixelRect& area, const PixelRect& placement,
                     uint32_t* pixels, int pitch);
// The same in any layout: every window pixel that area reaches, redrawn.
PixelRect drawScaled(const uint32_t* frame, const PixelRect& area, const FrameLayout& layout,
                     uint32_t* pixels, int pitch);
