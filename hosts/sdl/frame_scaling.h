// Where the 640 x 480 frame goes in the window, and drawing a changed part of it there.
#pragma once
#include <cstdint>

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The largest whole-number scale of the frame that fits the window, centred with black
// borders; a window smaller than the frame gets it shrunk with its aspect kept.
PixelRect placeFrame(int windowWidth, int windowHeight);

// The window pixels that show the frame's pixels in area, the frame being at placement.
PixelRect windowRectOf(const PixelRect& area, const PixelRect& placement);

// Draws area of the frame (0xAARRGGBB, 640 pixels a row) at placement into 32-bit window
// pixels (pitch in pixels), nearest-neighbour; returns the window pixels it wrote.
PixelRect drawScaled(const uint32_t* frame, const PixelRect& area, const PixelRect& placement,
                     uint32_t* pixels, int pitch);
