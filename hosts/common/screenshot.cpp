// Numbered screenshots in the game's folder (see screenshot.h).
#include "hosts/common/screenshot.h"

#include <cstdio>

#include "hosts/common/png_file.h"
#include "platform/files.h"
#include "platform/vga_adapter.h"

std::string saveNumberedScreenshot(const uint32_t* frame, int& lastNumber)
{
    // With lastNumber 7 the first name tried is kessomar2-0008.png; from 9999 on the loop never
    // runs and the result is "".
    for (int n = lastNumber + 1; n <= 9999; ++n) {
        char candidate[32];
        std::snprintf(candidate, sizeof candidate, "kessomar2-%04d.png", n);
        PngCreation made = writeNewPng(gamePath(candidate), frame, screenWidth, screenHeight);
        // A failure ends the search; any other result but Written goes on to the next number.
        if (made == PngCreation::Failed)
            return "";
        if (made == PngCreation::Written) {
            // Moved only after a write, so a failed call leaves the count as it was.
            lastNumber = n;
            return candidate;
        }
    }
    return "";
}
