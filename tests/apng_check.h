// A strict decoder of the animated pictures the headless program writes, and the clip
// it must hold for a run's presents: for the tests and the writer's fuzz target.
#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

struct Decoded {
    std::string error;                    // empty when every check passed
    uint32_t declaredFrames = 0;
    std::vector<std::vector<uint32_t>> screens;   // the whole screen after each frame
    std::vector<double> delays;           // seconds
};

// Reads the file chunk by chunk, checking what a viewer relies on (8 bits a pixel, one
// palette, frames in sequence inside the picture, CRCs, unfiltered rows), and draws each
// frame over the one before, as its fcTL says.
Decoded decodeApng(const std::string& png);

// What a window showed: a whole 640 x 480 screen (0xFFRRGGBB) from a time on.
struct Shown {
    double time;
    std::vector<uint32_t> screen;
    int tag = 0;   // the caller's, handed on into the clip
};

// The clip of the presents between from and to: the screen shown at `from` first, then
// every present that changed the screen, then the screen the run ended on (at `end`,
// when it is before `to`). A frame's time is when it appears.
std::vector<Shown> expectedClip(const std::vector<Shown>& presents, const Shown& end, double from = 0,
                                double to = std::numeric_limits<double>::infinity());

// "" when the decoded picture holds exactly the clip's screens, each for its time (the
// last one until `to` or the end, and at least a second).
std::string compareClip(const Decoded& decoded, const std::vector<Shown>& clip, double clipEnd);
