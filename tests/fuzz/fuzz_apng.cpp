// Fuzzes the animated picture's writer: presents of rectangles in patterns of up to 300
// colours at growing times, cut by a from and a to, must read back through the tests'
// strict decoder as exactly the screens shown, each for its time; with more than 256
// colours in the clip, the writer refuses with its one message instead.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "hosts/headless/apng_file.h"
#include "tests/apng_check.h"

namespace {

constexpr int width = 640, height = 480;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int byte() { return at < size ? data[at++] : 0; }
    int word() { return byte() << 8 | byte(); }
    bool done() const { return at >= size; }
};

uint32_t colour(int number)
{
    return 0xFF000000u | uint32_t(number) << 8 | 0x5A;   // 300 distinct colours
}

const std::string& pictureFile()
{
    static const std::string path = "/tmp/kess-fuzz-apng-" + std::to_string(getpid()) + ".png";
    static const bool removed = std::atexit([] { std::remove(pictureFile().c_str()); }) == 0;
    (void)removed;
    return path;
}

void fail(const std::string& why)
{
    std::fprintf(stderr, "fuzz_apng: %s\n", why.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const double from = in.byte() / 8.0;
    const int span = in.byte();
    const double to = span == 255 ? std::numeric_limits<double>::infinity() : from + span / 16.0;

    std::vector<uint32_t> screen(size_t(width) * height, colour(0));
    // How many pixels show each colour, and the colours each present showed.
    std::vector<int> pixels(300);
    pixels[0] = width * height;
    std::vector<std::vector<bool>> showed;
    auto shows = [&] {
        std::vector<bool> colours(300);
        for (int c = 0; c < 300; ++c)
            colours[size_t(c)] = pixels[size_t(c)] > 0;
        return colours;
    };
    std::vector<Shown> presents;
    ApngRecorder recorder(from, to);
    double time = in.byte() / 32.0;
    recorder.frame(time, screen.data(), 0, 0, width, height);   // the first is the whole screen
    presents.push_back({time, screen, 0});
    showed.push_back(shows());
    for (int n = 0; n < 16 && !in.done(); ++n) {
        // A rectangle painted in a pattern of up to 64 colours (one: plain), then
        // presented as a rectangle that holds it (the pace may hand on a larger one).
        const int x = in.word() % width, y = in.word() % height;
        const int w = std::min(1 + in.word() % 160, width - x), h = std::min(1 + in.word() % 120, height - y);
        const int first = in.word() % 300, colours = 1 + in.byte() % 64;
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column) {
                uint32_t& pixel = screen[size_t(row) * width + column];
                const int number = (first + (row + column) % colours) % 300;
                --pixels[(pixel >> 8) & 0xFFFF];
                ++pixels[size_t(number)];
                pixel = colour(number);
            }
        const int grow = in.byte() % 8;
        const int left = std::max(x - grow, 0), top = std::max(y - grow, 0);
        const int right = std::min(x + w + grow, width), bottom = std::min(y + h + grow, height);
        time += in.byte() / 60.0;
        recorder.frame(time, screen.data(), left, top, right - left, bottom - top);
        presents.push_back({time, screen, int(showed.size())});
        showed.push_back(shows());
    }
    const Shown end{time + in.byte() / 30.0, screen, int(showed.size()) - 1};

    std::string error;
    const bool written = recorder.finish(end.time, end.screen.data(), pictureFile(), error);
    const std::vector<Shown> clip = expectedClip(presents, end, from, to);
    // The colours of the clip's screens, from those of the presents they are (the end
    // shows what the last present showed).
    std::vector<bool> used(300);
    for (const Shown& shown : clip)
        for (int c = 0; c < 300; ++c)
            used[size_t(c)] = used[size_t(c)] || showed[size_t(shown.tag)][size_t(c)];
    const size_t colours = size_t(std::count(used.begin(), used.end(), true));
    if (clip.empty()) {
        if (written || error.find("no frame") == std::string::npos)
            fail("a clip without frames: " + (written ? std::string("written") : error));
        return 0;
    }
    if (colours > 256) {
        if (written || error.find("256 colours") == std::string::npos)
            fail("a clip of " + std::to_string(colours) + " colours: " + (written ? std::string("written") : error));
        return 0;
    }
    if (!written)
        fail("not written: " + error);
    std::ifstream file(pictureFile(), std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string differs = compareClip(decodeApng(png), clip, std::min(end.time, to));
    if (!differs.empty())
        fail(differs);
    return 0;
}
