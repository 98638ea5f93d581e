// Golden images of whole screens and golden files, compared exactly.
#include "tests/golden.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "hosts/common/png_file.h"
#include "hosts/headless/headless_run.h"
#include "platform/vga_adapter.h"

namespace {

// Only the exact value "1" turns updating on; an unset variable, which getenv gives as null, or
// any other text leaves the comparisons on.
bool updating()
{
    const char* update = std::getenv("KESS_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

// Binary mode keeps line ends as they are, and truncation leaves nothing of a longer earlier file
// behind the new bytes.
bool writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

}  // namespace

std::string actualPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, not an extension: "out.d/log" becomes
    // "out.d/log-ACTUAL", while "a/b.png" becomes "a/b-ACTUAL.png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + "-ACTUAL";
    return path.substr(0, dot) + "-ACTUAL" + path.substr(dot);
}

std::string compareWithGolden(const std::string& name)
{
    return compareScreenWith(std::string(KESS_SOURCE_DIR) + "/tests/golden/" + name + ".png");
}

std::string compareScreenWith(const std::string& goldenPath)
{
    const std::string actualFile = actualPath(goldenPath);
    // The screen is taken before the branches because updating, a missing golden image and a
    // mismatch all write these same pixels.
    std::vector<uint32_t> actual(size_t(screenWidth) * screenHeight);
    vgaToRgb(actual.data());

    if (updating()) {
        writePng(goldenPath, actual.data(), screenWidth, screenHeight);
        // An -ACTUAL file left by an earlier mismatch no longer applies once the golden image is
        // rewritten.
        std::remove(actualFile.c_str());
        return "";
    }
    std::vector<uint32_t> golden;
    int width = 0, height = 0;
    if (!readPng(goldenPath, golden, width, height)) {
        writePng(actualFile, actual.data(), screenWidth, screenHeight);
        return "no golden image " + goldenPath + "; the screen is in " + actualFile;
    }
    // This must come before the pixel loop, which indexes the golden image by the screen's size.
    if (width != screenWidth || height != screenHeight) {
        writePng(actualFile, actual.data(), screenWidth, screenHeight);
        return "golden image " + goldenPath + " is not 640 x 480";
    }
    int differing = 0, firstX = -1, firstY = -1;
    for (int i = 0; i < screenWidth * screenHeight; ++i) {
        if (actual[i] != golden[i]) {
            // The count is tested before it goes up, so only the first difference in row order
            // sets the position; with 640 columns, index 1290 is (10, 2).
            if (differing++ == 0) {
                firstX = i % screenWidth;
                firstY = i / screenWidth;
            }
        }
    }
    if (differing == 0) {
        std::remove(actualFile.c_str());
        return "";
    }
    writePng(actualFile, actual.data(), screenWidth, screenHeight);
    return std::to_string(differing) + " pixels differ from " + goldenPath + ", the first at (" +
           std::to_string(firstX) + ", " + std::to_string(firstY) + "); the screen is in " + actualFile;
}

std::string compareBytesWith(const std::string& path, const std::string& actual)
{
    const std::string actualFile = actualPath(path);
    if (updating()) {
        writeBytes(path, actual);
        std::remove(actualFile.c_str());
        return "";
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        writeBytes(actualFile, actual);
        return "no golden file " + path + "; the actual one is in " + actualFile;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (golden == actual) {
        std::remove(actualFile.c_str());
        return "";
    }
    // Finds the zero-based offset of the first difference. If one text begins with the whole of
    // the other, that is the shorter length: "abc" against "abcd" gives 3.
    size_t at = 0;
    while (at < golden.size() && at < actual.size() && golden[at] == actual[at])
        ++at;
    writeBytes(actualFile, actual);
    return path + " differs from byte " + std::to_string(at) + " on; the actual one is in " + actualFile;
}
