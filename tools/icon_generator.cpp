// Draws the desktop icons from the title picture: the game loads it as it does at start-up,
// and the red ship it captures from it becomes the icon, on a black rounded square.
// Usage: kess-icon-generator PICTURE_FOLDER OUTPUT_FOLDER SIZE...  (kessomar2-SIZE.png)
//        kess-icon-generator PICTURE_FOLDER --source FILE.cpp SIZE (the window's icon)
//        kess-icon-generator PICTURE_FOLDER --ico FILE.ico SIZE... (the Windows program's icon)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/common/png_file.h"
#include "platform/files.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "platform/vga_adapter.h"
#include "playfield/game_state.h"
#include "shell/title_picture.h"

namespace {

// The black backdrop: a square with rounded corners, its edge smoothed over one pixel.
double backdropCoverage(int size, int x, int y)
{
    double radius = size / 6.0;
    double cx = std::clamp(x + 0.5, radius, size - radius);
    double cy = std::clamp(y + 0.5, radius, size - radius);
    double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
    return std::clamp(radius - distance + 0.5, 0.0, 1.0);
}

// The ship at size pixels, nine tenths of the tile wide: whole-number pixel squares where
// such a scale comes to at least four fifths of that width (256 pixels: 5 times), else
// each icon pixel the average of the ship pixels it covers (64 pixels: 1.48 times, where
// a whole one would leave the ship small in the middle of its tile).
std::vector<uint32_t> drawIcon(const Image& ship, int size)
{
    std::vector<uint32_t> icon(size_t(size) * size);
    const double room = size * 0.9;
    const double fullScale = room / ship.width;
    const int wholeScale = int(fullScale);
    const double scale = wholeScale >= 1 && wholeScale >= 0.8 * fullScale ? wholeScale : fullScale;
    const double shipWidth = ship.width * scale, shipHeight = ship.height * scale;
    const double left = std::floor((size - shipWidth) / 2), top = std::floor((size - shipHeight) / 2);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The ship pixels under this icon pixel, weighted by how much of it they cover.
            double sx0 = (x - left) / scale, sx1 = (x + 1 - left) / scale;
            double sy0 = (y - top) / scale, sy1 = (y + 1 - top) / scale;
            double r = 0, g = 0, b = 0;
            for (int sy = int(std::floor(sy0)); sy < sy1; ++sy) {
                for (int sx = int(std::floor(sx0)); sx < sx1; ++sx) {
                    if (sx < 0 || sy < 0 || sx >= ship.width || sy >= ship.height)
                        continue;
                    double w = (std::min<double>(sx + 1, sx1) - std::max<double>(sx, sx0)) *
                               (std::min<double>(sy + 1, sy1) - std::max<double>(sy, sy0));
                    uint32_t c = vgaRgb(ship.pixels[size_t(sy) * ship.width + sx]);
                    r += w * ((c >> 16) & 0xFF);
                    g += w * ((c >> 8) & 0xFF);
                    b += w * (c & 0xFF);
                }
            }
            double area = 1 / (scale * scale);
            uint32_t colour = uint32_t(std::lround(std::min(255.0, r / area))) << 16 |
                              uint32_t(std::lround(std::min(255.0, g / area))) << 8 |
                              uint32_t(std::lround(std::min(255.0, b / area)));
            uint32_t alpha = uint32_t(std::lround(backdropCoverage(size, x, y) * 255));
            icon[size_t(y) * size + x] = alpha << 24 | colour;
        }
    }
    return icon;
}

// The window's icon as a C++ table of 0xAARRGGBB pixels, compiled into the window game.
bool writeIconSource(const std::string& path, const std::vector<uint32_t>& icon, int size)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        return false;
    std::fprintf(out, "// The window's icon, drawn by kess-icon-generator from the title picture's ship.\n"
                      "#include <cstdint>\n\n"
                      "extern const int windowIconSize = %d;\n"
                      "extern const uint32_t windowIconPixels[] = {",
                 size);
    for (size_t i = 0; i < icon.size(); ++i)
        std::fprintf(out, "%s0x%08X,", i % 8 ? " " : "\n    ", unsigned(icon[i]));
    std::fprintf(out, "\n};\n");
    return std::fclose(out) == 0;
}

// A Windows icon file: a directory of the sizes, each image a PNG (up to 256 pixels).
bool writeIconFile(const std::string& path, const std::vector<std::string>& pngs, const std::vector<int>& sizes)
{
    std::string file;
    auto put16 = [&file](unsigned v) { file += char(v & 0xFF); file += char(v >> 8 & 0xFF); };
    auto put32 = [&put16](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    put16(0);
    put16(1);   // an icon
    put16(unsigned(pngs.size()));
    uint32_t offset = uint32_t(6 + 16 * pngs.size());
    for (size_t i = 0; i < pngs.size(); ++i) {
        file += char(sizes[i] >= 256 ? 0 : sizes[i]);   // 0 stands for 256
        file += char(sizes[i] >= 256 ? 0 : sizes[i]);
        file += '\0';   // no palette
        file += '\0';
        put16(1);       // planes
        put16(32);      // bits a pixel
        put32(uint32_t(pngs[i].size()));
        put32(offset);
        offset += uint32_t(pngs[i].size());
    }
    for (const std::string& png : pngs)
        file += png;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PICTURE_FOLDER OUTPUT_FOLDER SIZE...\n"
                             "       %s PICTURE_FOLDER --source FILE.cpp SIZE\n"
                             "       %s PICTURE_FOLDER --ico FILE.ico SIZE...\n", argv[0], argv[0], argv[0]);
        return 64;
    }
    vgaReset();
    setGameFolder(argv[1]);
    try {
        showTitlePicture();
    } catch (const ProgramEnd&) {
        std::fprintf(stderr, "%s: no title picture in %s\n", argv[0], argv[1]);
        return 1;
    }
    const bool source = std::string(argv[2]) == "--source";
    if (source && argc != 5) {
        std::fprintf(stderr, "%s: --source takes one file and one size\n", argv[0]);
        return 64;
    }
    const bool iconFile = std::string(argv[2]) == "--ico";
    std::vector<std::string> pngs;
    std::vector<int> sizes;
    for (int i = source || iconFile ? 4 : 3; i < argc; ++i) {
        int size = std::atoi(argv[i]);
        if (size < 8 || size > (iconFile ? 256 : 1024)) {
            std::fprintf(stderr, "%s: %s is no icon size\n", argv[0], argv[i]);
            return 64;
        }
        std::vector<uint32_t> icon = drawIcon(redShipImage, size);
        if (iconFile) {
            pngs.push_back(encodePng(icon.data(), size, size, true));
            sizes.push_back(size);
            continue;
        }
        if (source) {
            if (!writeIconSource(argv[3], icon, size)) {
                std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
                return 1;
            }
            continue;
        }
        std::string path = std::string(argv[2]) + "/kessomar2-" + std::to_string(size) + ".png";
        if (!writePngWithAlpha(path, icon.data(), size, size)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    if (iconFile && !writeIconFile(argv[3], pngs, sizes)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
