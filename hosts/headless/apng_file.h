// Animated PNG of a run: the frames a window would have shown at its presents, only
// those that changed, each kept for as long as it stayed on the screen.
#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/vga_adapter.h"

class ApngRecorder {
public:
    // Only what was on the screen from `from` to `to` (clock seconds) goes in.
    ApngRecorder(double from = 0, double to = std::numeric_limits<double>::infinity());
    // A frame presented at the given time: the whole 640 x 480 screen (0xAARRGGBB), of
    // which only the rectangle at x, y of width x height pixels changed since the frame
    // before (the first frame: all of it). Only the rectangle is looked at, and a frame
    // before `from` is only kept, as it was shown; such a frame may come without pixels
    // (rgb null), to be kept from display memory (vga).
    void frame(double time, const uint32_t* rgb, int x, int y, int width, int height);
    // The screen as the run left it, the time it ended, and the file written. The last
    // frame stays at least a second, so that a looping picture shows how it ended. Only
    // the rectangle at x, y of width x height of rgb is read: what endArea asked for.
    bool finish(double endTime, const uint32_t* rgb, const std::string& path, std::string& error, int x = 0,
                int y = 0, int width = screenWidth, int height = screenHeight);
    // How much of the screen finish needs: what changed since the last frame presented
    // (display memory's changed area), or all of it while the clip holds no frame.
    VgaArea endArea(const VgaArea& changedSincePresent) const;

private:
    struct Frame {
        double time;
        int x, y, width, height;
        std::vector<uint8_t> pixels;   // colour numbers of the rectangle, row by row
    };
    // The colour numbers of a rectangle of the screen, row by row.
    std::vector<uint8_t> colourNumbers(const uint32_t* rgb, int x, int y, int width, int height);
    uint8_t colourNumber(uint32_t rgb);
    void keepBeforeFrom(const uint32_t* rgb, int x, int y, int width, int height);
    // The first frame: the whole screen; the one kept before `from`, at `from`.
    void open(double time, const uint32_t* rgb);
    void openBeforeFrom();
    void add(double time, const uint32_t* rgb, int x, int y, int width, int height);

    double from, to;
    std::vector<uint32_t> colours;     // the picture's palette, in order of first use
    // The screen as last shown before `from`: its pixels, or the display memory then.
    std::vector<uint32_t> beforeFrom;
    std::unique_ptr<VgaType> beforeFromMemory;
    std::vector<uint8_t> screen;       // what the clip shows now, as colour numbers
    std::vector<Frame> frames;
    bool tooManyColours = false;
    struct Recent {
        bool used = false;
        uint32_t colour = 0;
        uint8_t number = 0;
    };
    Recent recentColours[64];
};
