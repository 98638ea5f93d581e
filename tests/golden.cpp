// Golden images of whole screens, compared exactly.
#include "tests/golden.h"

#include <cstdlib>
#include <vector>

#include "hosts/headless/headless_run.h"
#include "hosts/headless/png_file.h"
#include "platform/vga_adapter.h"

std::string compareWithGolden(const std::string& name)
{
    std::string base = std::string(KESS_SOURCE_DIR) + "/tests/golden/" + name;
    std::string goldenPath = base + ".png", actualPath = base + "-ACTUAL.png";
    std::vector<uint32_t> actual(size_t(screenWidth) * screenHeight);
    vgaToRgb(actual.data());

    const char* update = std::getenv("KESS_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        writePng(goldenPath, actual.data(), screenWidth, screenHeight);
        return "";
    }
    std::vector<uint32_t> golden;
    int width = 0, height = 0;
    if (!readPng(goldenPath, golden, width, height)) {
        writePng(actualPath, actual.data(), screenWidth, screenHeight);
        return "no golden image " + goldenPath + "; the screen is in " + actualPath;
    }
    if (width != screenWidth || height != screenHeight) {
        writePng(actualPath, actual.data(), screenWidth, screenHeight);
        return "golden image " + goldenPath + " is not 640 x 480";
    }
    int differing = 0, firstX = -1, firstY = -1;
    for (int i = 0; i < screenWidth * screenHeight; ++i) {
        if (actual[i] != golden[i]) {
            if (differing++ == 0) {
                firstX = i % screenWidth;
                firstY = i / screenWidth;
            }
        }
    }
    if (differing == 0) {
        std::remove(actualPath.c_str());
        return "";
    }
    writePng(actualPath, actual.data(), screenWidth, screenHeight);
    return std::to_string(differing) + " pixels differ from " + goldenPath + ", the first at (" +
           std::to_string(firstX) + ", " + std::to_string(firstY) + "); the screen is in " + actualPath;
}
