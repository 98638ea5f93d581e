// The animated picture of a run: its chunks, frames and delays read back with a small
// decoder of our own, the first frame the menu, the last the screen the run ended on.
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/test_support.h"

namespace {

uint32_t get32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

uint16_t get16(const std::string& s, size_t at)
{
    return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1]));
}

struct Decoded {
    std::string error;                    // empty when every check passed
    uint32_t declaredFrames = 0;
    std::vector<std::vector<uint32_t>> screens;   // the whole screen after each frame
    std::vector<double> delays;           // seconds
};

// Reads the file chunk by chunk, checking what a viewer relies on, and draws each frame
// over the one before, as its fcTL says.
Decoded decodeApng(const std::string& png)
{
    Decoded d;
    auto fail = [&](const std::string& why) {
        d.error = why;
        return d;
    };
    if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return fail("no PNG signature");
    size_t at = 8;
    int depth = 0;
    uint32_t expectedSequence = 0;
    std::vector<uint32_t> palette, screen(640 * 480, 0);
    uint32_t fx = 0, fy = 0, fw = 0, fh = 0;
    bool haveControl = false, sawIdat = false, sawEnd = false;
    std::vector<std::string> order;
    while (at < png.size()) {
        if (at + 12 > png.size())
            return fail("a chunk runs past the end of the file");
        const uint32_t length = get32(png, at);
        const std::string type = png.substr(at + 4, 4);
        if (at + 12 + length > png.size())
            return fail(type + " runs past the end of the file");
        const std::string data = png.substr(at + 8, length);
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4));
        if (crc != get32(png, at + 8 + length))
            return fail("bad CRC in " + type);
        at += 12 + length;
        order.push_back(type);
        if (sawEnd)
            return fail("a chunk after IEND");
        if (order.size() == 1 && type != "IHDR")
            return fail("IHDR is not first");
        if (type == "IHDR") {
            if (get32(data, 0) != 640 || get32(data, 4) != 480 || data[9] != 3)
                return fail("not a 640 x 480 palette picture");
            depth = data[8];
        } else if (type == "acTL") {
            if (sawIdat)
                return fail("acTL after IDAT");
            d.declaredFrames = get32(data, 0);
        } else if (type == "PLTE") {
            for (size_t i = 0; i + 2 < data.size(); i += 3)
                palette.push_back(0xFF000000u | uint32_t(uint8_t(data[i])) << 16 | uint32_t(uint8_t(data[i + 1])) << 8 |
                                  uint8_t(data[i + 2]));
        } else if (type == "fcTL") {
            if (get32(data, 0) != expectedSequence++)
                return fail("fcTL out of sequence");
            fw = get32(data, 4), fh = get32(data, 8), fx = get32(data, 12), fy = get32(data, 16);
            if (fw == 0 || fh == 0 || fx + fw > 640 || fy + fh > 480)
                return fail("a frame outside the picture");
            if (d.screens.empty() && (fw != 640 || fh != 480))
                return fail("the first frame is not the whole picture");
            if (data[24] != 0 || data[25] != 0)
                return fail("unexpected dispose or blend operation");
            const uint16_t denominator = get16(data, 22);
            d.delays.push_back(double(get16(data, 20)) / (denominator ? denominator : 100));
            haveControl = true;
        } else if (type == "IDAT" || type == "fdAT") {
            if (!haveControl)
                return fail(type + " without its fcTL");
            std::string compressed = data;
            if (type == "fdAT") {
                if (get32(data, 0) != expectedSequence++)
                    return fail("fdAT out of sequence");
                compressed = data.substr(4);
            } else if (sawIdat || d.screens.size() != 0) {
                return fail("more than one IDAT");
            }
            sawIdat = true;
            const size_t rowBytes = depth == 4 ? (fw + 1) / 2 : fw;
            std::string raw((rowBytes + 1) * fh, '\0');
            uLongf size = uLongf(raw.size());
            if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                           reinterpret_cast<const Bytef*>(compressed.data()), uLong(compressed.size())) != Z_OK ||
                size != raw.size())
                return fail("a frame does not inflate to its size");
            for (uint32_t y = 0; y < fh; ++y) {
                if (raw[y * (rowBytes + 1)] != 0)
                    return fail("a row with a filter");
                for (uint32_t x = 0; x < fw; ++x) {
                    const uint8_t byte = uint8_t(raw[y * (rowBytes + 1) + 1 + (depth == 4 ? x / 2 : x)]);
                    const uint8_t number = depth == 4 ? (x % 2 ? byte & 15 : byte >> 4) : byte;
                    if (number >= palette.size())
                        return fail("a colour beyond the palette");
                    screen[(fy + y) * 640 + fx + x] = palette[number];
                }
            }
            d.screens.push_back(screen);
            haveControl = false;
        } else if (type == "IEND") {
            sawEnd = true;
        }
    }
    if (!sawEnd)
        return fail("no IEND");
    if (d.declaredFrames != d.screens.size() || d.delays.size() != d.screens.size())
        return fail("acTL counts " + std::to_string(d.declaredFrames) + " frames, the file holds " +
                    std::to_string(d.screens.size()));
    return d;
}

std::vector<uint32_t> screenRgb()
{
    std::vector<uint32_t> rgb(640 * 480);
    vgaToRgb(rgb.data());
    return rgb;
}

}  // namespace

class AnimatedPicture : public GameTest {
protected:
    HeadlessOptions run(const std::string& keys)
    {
        HeadlessOptions options;
        options.dataDir = KESS_DATA_DIR;
        options.dir = dir.path;
        options.timeOfDay = 15 * 3600 + 0.3;
        options.keys = keys;
        options.idle = 0.5;
        return options;
    }
    std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    TempDir dir;
};

// Thirty seconds of shots that fly, hit planets and blow up.
const char* const thirtySeconds = "wait:0.5 Enter wait:1 V 3 0 Enter Space wait:7 V 4 5 Enter Space wait:7 "
                                  "A 3 0 Enter V 3 0 Enter Space wait:7 A - 2 0 Enter Space wait:7";

TEST_F(AnimatedPicture, FramesFromTheMenuToTheLastScreen)
{
    runHeadless(run(""));
    const std::vector<uint32_t> menu = screenRgb();

    HeadlessOptions options = run(thirtySeconds);
    const HeadlessResult plain = runHeadless(options);
    const std::vector<uint32_t> lastScreen = screenRgb();
    const std::string lastState = stateJson(plain.virtualTime);

    options.apngFile = dir.file("clip.png");
    const HeadlessResult animated = runHeadless(options);
    ASSERT_EQ(animated.error, "");
    // Taking frames changes nothing of the game.
    EXPECT_TRUE(screenRgb() == lastScreen);
    EXPECT_EQ(stateJson(animated.virtualTime), lastState);
    EXPECT_GT(plain.virtualTime, 30);

    const std::string png = read(options.apngFile);
    Decoded d = decodeApng(png);
    ASSERT_EQ(d.error, "");
    EXPECT_TRUE(d.screens.front() == menu);
    EXPECT_TRUE(d.screens.back() == lastScreen);
    // Only frames that changed, at most one a display refresh.
    EXPECT_GT(d.screens.size(), 100u);
    EXPECT_LE(d.screens.size(), size_t(plain.virtualTime * 60) + 2);
    for (size_t i = 1; i < d.screens.size(); ++i)
        ASSERT_FALSE(d.screens[i] == d.screens[i - 1]) << "frame " << i;
    double total = 0;
    for (double delay : d.delays)
        total += delay;
    EXPECT_NEAR(total, plain.virtualTime, 0.02);
    EXPECT_LT(png.size(), 1000000u);
    std::printf("a %.0f s clip: %zu frames, %zu bytes\n", plain.virtualTime, d.screens.size(), png.size());
}

TEST_F(AnimatedPicture, FromAndToCutTheClip)
{
    HeadlessOptions options = run(thirtySeconds);
    options.apngFile = dir.file("part.png");
    options.apngFrom = 9;
    options.apngTo = 12;
    ASSERT_EQ(runHeadless(options).error, "");
    Decoded d = decodeApng(read(options.apngFile));
    ASSERT_EQ(d.error, "");
    double total = 0;
    for (double delay : d.delays)
        total += delay;
    // Every frame but the last holds until the next; the last to --to, or a second.
    EXPECT_GE(total, 3.0 - 0.002);
    EXPECT_LT(total - d.delays.back(), 3.0);

    // The screen at --from opens the clip: the frame the whole clip shows at that moment.
    HeadlessOptions whole = run(thirtySeconds);
    whole.apngFile = dir.file("whole.png");
    runHeadless(whole);
    Decoded all = decodeApng(read(whole.apngFile));
    ASSERT_EQ(all.error, "");
    double t = 0;
    size_t shownAtFrom = 0;
    for (size_t i = 0; i < all.delays.size() && t + 1e-9 <= 9; t += all.delays[i], ++i)
        shownAtFrom = i;
    EXPECT_TRUE(d.screens.front() == all.screens[shownAtFrom]);

    options.apngFrom = 100;
    options.apngTo = 200;
    EXPECT_NE(runHeadless(options).error.find("no frame"), std::string::npos);
}
