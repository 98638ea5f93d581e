// Animated PNG of a run: the frames a window would have shown at its presents, only
// those that changed, each kept for as long as it stayed on the screen.
#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class ApngRecorder {
public:
    // Only what was on the screen from `from` to `to` (clock seconds) goes in.
    ApngRecorder(double from = 0, double to = std::numeric_limits<double>::infinity());
    // A frame presented at the given time (640 x 480 pixels, 0xAARRGGBB).
    void frame(double time, const uint32_t* rgb);
    // The screen as the run left it, the time it ended, and the file written. The last
    // frame stays at least a second, so that a looping picture shows how it ended.
    bool finish(double endTime, const uint32_t* rgb, const std::string& path, std::string& error);

private:
    struct Frame {
        double time;
        int x, y, width, height;
        std::vector<uint8_t> pixels;   // colour numbers of the rectangle, row by row
    };
    std::vector<uint8_t> colourNumbers(const uint32_t* rgb);
    void add(double time, const std::vector<uint8_t>& shown);

    double from, to;
    std::vector<uint32_t> colours;     // the picture's palette, in order of first use
    std::vector<uint8_t> screen;       // what is on the screen now, as colour numbers
    std::vector<Frame> frames;
    bool tooManyColours = false;
};
