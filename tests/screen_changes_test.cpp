// Tests of what a present hands on: the adapter's changed area (a table of the ways the
// game writes display memory), the pace presenting only that area, and the window's
// placement and scaling of it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "hosts/common/frame_scaling.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/platform_state.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "tests/test_support.h"

namespace {

// Follows changes from display memory to the window's pixels. One part draws under a host that
// wants frames, takes the changed area from the adapter and compares it with a table, then checks
// the rectangles that polls and waits present. The other part needs no host: it places a frame in
// windows of several sizes, scales it, and compares the pixels with a slow reference, a full
// redraw or a computed block. The adapter and the current host are shared by the tests, so a test
// that sets its own host puts the headless one back.
struct ChangeCase {
    const char* name;
    std::function<void()> before;   // drawn first, its changes taken away
    std::function<void()> action;
    // Left and right count bytes of eight pixels, top and bottom count rows, and right and bottom
    // are exclusive. Pixel 83 of row 100 lies in byte 83 / 8 = 10, so it gives {10, 100, 11, 101}.
    VgaArea expected;               // empty: nothing marked
};

bool sameArea(const VgaArea& a, const VgaArea& b)
{
    // Two empty areas are equal whatever their coordinates say, so the table can write {} for
    // nothing marked.
    if (a.empty() || b.empty())
        return a.empty() == b.empty();
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A box of attribute 5 at (96, 40), 16 x 3 pixels, as an image.
Image solidImage()
{
    // Drawing and clearing both leave marks and wipe the screen, so this belongs in a case's
    // before step, whose changes are thrown away.
    fillBox(96, 40, 111, 42, 5);
    Image image = captureImage(96, 40, 111, 42);
    clearScreen();
    return image;
}

class ScreenChanges : public GameTest {};

// The headless host with frames: records what each present hands on.
class FrameHost : public HeadlessHost {
public:
    struct Present {
        int x, y, width, height;
        uint32_t pixel;   // the frame's pixel at the rectangle's corner
    };
    // The adapter keeps changed areas only for a host that answers true here; without this
    // override the table would find nothing marked.
    bool wantsFrames() override { return true; }
    void present(const uint32_t* rgb, int x, int y, int width, int height) override
    {
        // The buffer is the whole frame, not just the rectangle, so the corner is found with the
        // full screen width as the row length.
        presents.push_back({x, y, width, height, rgb[y * screenWidth + x]});
    }
    std::vector<Present> presents;
};


TEST_F(ScreenChanges, TheAdapterMarksOnlyWhatReallyChanged)
{
    constexpr uint32_t at = 100 * bytesPerRow + 10;   // row 100, pixels 80..87
    // Filled by a case's before step and used by its action. Both lambdas hold it by reference, so
    // it must outlive the table.
    Image image;
    // In the masked cases vgaRead comes first because it loads the latches, which supply the bits
    // the mask shuts out: mask 0x10 lets through only the fourth pixel of the byte, pixel 83. With
    // mask 0 the written value does not count and the latched byte is copied, here to row 100 +
    // 400 - 99 = 401. Two XOR puts restore the picture, yet the area stays marked, since each
    // write did change memory. The circle of radius 20 at (300, 200) has its inside in columns 281
    // to 319, which are bytes 35 to 39, and in rows 181 to 219.
    const ChangeCase cases[] = {
        {"a pixel set to the colour it has", [] { vgaSetPixel(83, 100, 6); },
         [] { vgaSetPixel(83, 100, 6); }, {}},
        {"a pixel set to another colour", [] {}, [] { vgaSetPixel(83, 100, 6); }, {10, 100, 11, 101}},
        {"a write of the byte that is there", [] { vgaWrite(at, 0x5A); },
         [] { vgaRead(at); vgaWrite(at, 0x5A); }, {}},
        {"a masked write that changes one pixel", [] {},
         [] { vgaRead(at); vga.gfx.bitMask = 0x10; vgaWrite(at, 0xFF); vgaResetRegisters(); },
         {10, 100, 11, 101}},
        {"a masked write whose pixels are already so", [] { vgaWrite(at, 0x10); },
         [] { vgaRead(at); vga.gfx.bitMask = 0x10; vgaWrite(at, 0xFF); vgaResetRegisters(); }, {}},
        {"a latch copy onto another byte", [] { vgaWrite(at, 0x81); },
         [] { vgaRead(at); vga.gfx.bitMask = 0; vgaWrite(at + 400 * bytesPerRow - 99 * bytesPerRow, 0); vgaResetRegisters(); },
         {10, 401, 11, 402}},
        {"a latch copy onto a byte that holds the same", [] { vgaWrite(at, 0x81); vgaWrite(at + 1, 0x81); },
         [] { vgaRead(at); vga.gfx.bitMask = 0; vgaWrite(at + 1, 0); vgaResetRegisters(); }, {}},
        {"display memory below the screen", [] {}, [] { vgaWrite(screenHeight * bytesPerRow + 5, 0xFF); }, {}},
        {"a palette change", [] {}, [] { setPalette(3, 1, 2, 3); }, {0, 0, bytesPerRow, screenHeight}},
        {"a palette entry set to what it holds", [] {}, [] { setPalette(3, 0, 42, 42); }, {}},
        {"text (an underscore: its cell's fourteenth row)", [] {},
         [] { locate(2, 5); printText("_", false); }, {4, 29, 5, 30}},
        {"text over the same text", [] { locate(2, 5); setColour(7); printText("W", false); },
         [] { locate(2, 5); setColour(7); printText("W", false); }, {}},
        {"a blank on a blank screen", [] {}, [] { locate(2, 5); printText(" ", false); }, {}},
        {"an image put with XOR", [&image] { image = solidImage(); },
         [&image] { putImage(200, 300, image, PutAction::Xor); }, {25, 300, 27, 303}},
        {"an image put with XOR twice", [&image] { image = solidImage(); },
         [&image] { putImage(200, 300, image, PutAction::Xor); putImage(200, 300, image, PutAction::Xor); },
         {25, 300, 27, 303}},
        {"clearing the screen", [] {}, [] { clearScreen(); }, {0, 0, bytesPerRow, screenHeight}},
        {"a box over a box of its colour but one pixel", [] { fillBox(100, 200, 300, 250, 9); vgaSetPixel(170, 230, 2); },
         [] { fillBox(100, 200, 300, 250, 9); }, {21, 230, 22, 231}},
        {"a box off the screen", [] {}, [] { fillBox(-50, 500, -2, 700, 9); }, {}},
        {"a box reaching past the edges", [] {}, [] { fillBox(-50, 470, 3, 700, 9); }, {0, 470, 1, 480}},
        {"a fill inside a circle", [] { drawCircle(300, 200, 20, 15); },
         [] { floodFill(300, 200, 4, 15); }, {35, 181, 40, 220}},
        {"a fill of what is filled already", [] { drawCircle(300, 200, 20, 15); floodFill(300, 200, 4, 15); },
         [] { floodFill(300, 200, 4, 15); }, {}},
        {"a line", [] {}, [] { drawLine(10, 10, 30, 12, 3); }, {1, 10, 4, 13}},
        {"a circle", [] {}, [] { drawCircle(100, 100, 10, 3); }, {11, 90, 14, 111}},
    };
    FrameHost frames;
    setHost(&frames);
    for (const ChangeCase& c : cases) {
        // Each case starts from a reset adapter, so nothing drawn by the case before it can make a
        // write look like no change.
        vgaReset();
        // The underscore case sets no colour itself and draws in this one.
        setColour(7);
        c.before();
        // Drops the marks of the reset and of the before step, so that the next take holds those
        // of the action alone.
        vgaTakeChanges();
        c.action();
        VgaArea got = vgaTakeChanges();
        EXPECT_TRUE(sameArea(got, c.expected))
            << c.name << ": marked " << got.left << "," << got.top << " to " << got.right << ","
            << got.bottom << ", expected " << c.expected.left << "," << c.expected.top << " to "
            << c.expected.right << "," << c.expected.bottom;
        EXPECT_TRUE(vgaTakeChanges().empty()) << c.name << ": taking the changes starts afresh";
    }
    // The host is held by pointer and frames ends with this function, so the headless host must be
    // back before the return.
    setHost(&headless);
}

TEST_F(ScreenChanges, AHostWithoutFramesKeepsNoChanges)
{
    // Takes away marks an earlier test may have left, so the check below sees only the drawing
    // that follows.
    vgaTakeChanges();
    fillBox(100, 200, 300, 250, 9);
    printText("text", false);
    vgaSetPixel(3, 3, 3);
    EXPECT_TRUE(vgaTakeChanges().empty()) << "the headless host without frames keeps none";

    FrameHost frames;
    // What was drawn under the headless host was not marked, so a host that shows frames can only
    // be brought up to date with the whole screen.
    setHost(&frames);
    VgaArea got = vgaTakeChanges();
    EXPECT_TRUE(got.left == 0 && got.top == 0 && got.right == bytesPerRow && got.bottom == screenHeight)
        << "a host that shows frames starts from the whole screen";
    setHost(&headless);
}

TEST_F(ScreenChanges, APresentHandsOnTheChangedRectangleOnly)
{
    FrameHost frames;
    frames.echoText = false;
    setHost(&frames);
    resetPlatform();
    // A poll is one of the moments at which changes are presented; drawing alone presents nothing.
    pollKey();
    ASSERT_EQ(frames.presents.size(), 1u);
    EXPECT_EQ(frames.presents[0].width * frames.presents[0].height, screenWidth * screenHeight)
        << "the first present is the whole frame";

    // Each of the two polls costs 0.011 s on the virtual clock, which the sum at the end of the
    // test counts.
    pollKey();
    EXPECT_EQ(frames.presents.size(), 1u) << "nothing changed, nothing presented";

    // The two pixels lie in bytes 10 and 11 and in rows 100 and 102. One rectangle covers both: x
    // = 10 * 8 = 80, width 2 * 8 = 16, height 3.
    vgaSetPixel(83, 100, 15);
    vgaSetPixel(90, 102, 15);
    // A wait presents as well, and it presents both pixels at once: the count goes from one to
    // two.
    waitSeconds(0.1);
    ASSERT_EQ(frames.presents.size(), 2u);
    const FrameHost::Present& p = frames.presents[1];
    EXPECT_EQ(p.x, 80);
    EXPECT_EQ(p.y, 100);
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.height, 3);
    // The rectangle's corner is pixel (80, 100), which was not drawn: widening to whole bytes
    // brings background pixels along.
    EXPECT_EQ(p.pixel, vgaRgb(0));

    // The clock the game sees is the headless one: frames cost it nothing.
    EXPECT_NEAR(frames.virtualTime, 0.011 * 2 + 0.1, 1e-9);
    setHost(&headless);
}

TEST(FrameScaling, PlacementAndTheWindowPixelsOfAnArea)
{
    // Integer takes the largest whole factor that fits both ways and centres the result, halves
    // rounded down: 1919 x 1440 allows 2 across and 3 down, so 2, and x = (1919 - 1280) / 2 = 319.
    // Fit keeps the 4:3 shape: 700 rows give 700 * 640 / 480 = 933 columns, and x = (1000 - 933) /
    // 2 = 33.
    struct Case {
        int windowWidth, windowHeight;
        ScaleMode mode;
        PixelRect placement;
    } cases[] = {
        {640, 480, ScaleMode::Integer, {0, 0, 640, 480}},
        {1280, 960, ScaleMode::Integer, {0, 0, 1280, 960}},
        {1920, 1080, ScaleMode::Integer, {320, 60, 1280, 960}},   // 2x, black borders all round
        {1919, 1440, ScaleMode::Integer, {319, 240, 1280, 960}},  // not quite 3x: 2x, the rest black
        {320, 480, ScaleMode::Integer, {0, 120, 320, 240}},       // smaller than the frame: as fit
        {1366, 768, ScaleMode::Integer, {363, 144, 640, 480}},
        {1366, 768, ScaleMode::Fit, {171, 0, 1024, 768}},
        {1366, 768, ScaleMode::Stretch, {0, 0, 1366, 768}},
        {1000, 700, ScaleMode::Integer, {180, 110, 640, 480}},
        {1000, 700, ScaleMode::Fit, {33, 0, 933, 700}},
        {1000, 800, ScaleMode::Fit, {0, 25, 1000, 750}},          // the width is the limit
        {1000, 700, ScaleMode::Stretch, {0, 0, 1000, 700}},
    };
    for (const Case& c : cases) {
        PixelRect p = placeFrame(c.windowWidth, c.windowHeight, c.mode);
        std::string name = std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight) +
                           " mode " + std::to_string(int(c.mode));
        EXPECT_EQ(p.x, c.placement.x) << name;
        EXPECT_EQ(p.y, c.placement.y) << name;
        EXPECT_EQ(p.width, c.placement.width) << name;
        EXPECT_EQ(p.height, c.placement.height) << name;
    }
    PixelRect twice = placeFrame(1920, 1080);
    // Offsets are scaled and then moved by the placement, sizes are only scaled: 80 * 2 + 320 =
    // 480 across and 100 * 2 + 60 = 260 down.
    PixelRect r = windowRectOf(PixelRect{80, 100, 16, 3}, twice);
    EXPECT_EQ(r.x, 320 + 160);
    EXPECT_EQ(r.y, 60 + 200);
    EXPECT_EQ(r.width, 32);
    EXPECT_EQ(r.height, 6);
}

TEST(FrameScaling, FullScreenFitsWhereTheWholeNumberScaleWastesAQuarterOfTheHeight)
{
    // Only the unused height counts: 1920 x 1080 at 2x also leaves 640 of 1920 columns, a third,
    // and still keeps whole numbers. The limit itself is allowed: 160 * 4 = 640 is not more than
    // 640 rows, but 161 * 4 = 644 is more than 641.
    struct Case {
        bool fullScreen;
        int width, height;
        ScaleMode expected;
    } cases[] = {
        {false, 1366, 768, ScaleMode::Integer},   // a window keeps whole numbers
        {true, 1366, 768, ScaleMode::Fit},        // 1x leaves 288 of 768 rows
        {true, 1280, 800, ScaleMode::Fit},        // 1x leaves 320 of 800
        {true, 1920, 1080, ScaleMode::Integer},   // 2x leaves 120 of 1080
        {true, 1920, 1200, ScaleMode::Integer},   // 2x leaves 240 of 1200: a fifth
        {true, 800, 640, ScaleMode::Integer},     // 1x leaves 160 of 640: exactly a quarter
        {true, 800, 641, ScaleMode::Fit},         // one row more is more than a quarter
        {true, 640, 480, ScaleMode::Integer},
        {true, 3840, 2160, ScaleMode::Integer},   // 4x leaves 240 of 2160
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultScaleMode(c.fullScreen, c.width, c.height), c.expected)
            << c.fullScreen << " " << c.width << "x" << c.height;
}

// The sharp scale spelled out: each frame pixel blown up to a block of the smallest whole
// number that reaches the placement, then that picture sampled linearly at the centre of
// each window pixel.
uint32_t sharpReference(const std::vector<uint32_t>& frame, const PixelRect& p, int wx, int wy)
{
    // Finds, for window pixel i along one axis, the two frame pixels a and b it lies between and
    // the weight f of b.
    auto axis = [](int i, int frameSize, int placed, int& a, int& b, double& f) {
        // Division rounded up: 1024 columns for 640 give factor 2 and a blown-up width of 1280.
        int factor = (placed + frameSize - 1) / frameSize;
        int blown = frameSize * factor;
        // Works from pixel centres. At 1024 for 1280, pixel 1 gives 1.5 * 1.25 - 0.5 = 1.375:
        // blown-up pixels 1 and 2, which are frame pixels 0 and 1, with weight 0.375 for the
        // second.
        double u = std::max(0.0, (i + 0.5) * blown / placed - 0.5);
        int u0 = int(u);
        f = u - u0;
        a = u0 / factor;
        // The last blown-up pixel has no right neighbour; the limit makes it its own, so the index
        // stays inside the frame.
        b = std::min(u0 + 1, blown - 1) / factor;
    };
    int x0, x1, y0, y1;
    double fx, fy;
    axis(wx, screenWidth, p.width, x0, x1, fx);
    axis(wy, screenHeight, p.height, y0, y1, fy);
    uint32_t out = 0xFF000000;
    // Each colour byte is blended by itself, as a sum over the packed value would carry from one
    // colour into the next. Alpha is set beforehand.
    for (int shift = 0; shift <= 16; shift += 8) {
        auto c = [&](int x, int y) { return double((frame[size_t(y) * screenWidth + x] >> shift) & 0xFF); };
        double v = (c(x0, y0) * (1 - fx) + c(x1, y0) * fx) * (1 - fy) + (c(x0, y1) * (1 - fx) + c(x1, y1) * fx) * fy;
        out |= uint32_t(std::lround(v)) << shift;
    }
    return out;
}

TEST(FrameScaling, OtherScalesAreAWholeNumberBlowUpScaledLinearly)
{
    std::vector<uint32_t> frame(size_t(screenWidth) * screenHeight);
    uint32_t seed = 12345;
    // Colours of every brightness, whatever palette an earlier test left set.
    for (uint32_t& pixel : frame) {
        // A fixed seed and unsigned arithmetic that wraps give the same picture on every run.
        seed = seed * 1103515245 + 12345;
        pixel = 0xFF000000 | (seed >> 8);
    }
    // Every case has a scale that is not whole on at least one axis, which the smooth check below
    // demands. At 320 x 480 the factor is 1 and the placement half the frame, so window pixel i
    // samples 2i + 0.5, the even mix of two frame pixels.
    struct Case {
        int width, height;
        ScaleMode mode;
    } cases[] = {
        {1366, 768, ScaleMode::Fit},       // 1.6x: blown up 2x, then shrunk
        {1000, 700, ScaleMode::Fit},
        {1000, 700, ScaleMode::Stretch},   // each axis its own
        {1920, 1080, ScaleMode::Stretch},  // 3x across, 2.25x down
        {320, 480, ScaleMode::Integer},    // shrunk below the frame's size
    };
    for (const Case& c : cases) {
        FrameLayout layout = layoutFrame(c.width, c.height, c.mode);
        ASSERT_TRUE(layout.smooth);
        const PixelRect& p = layout.placement;
        std::vector<uint32_t> window(size_t(c.width) * c.height, 7);
        PixelRect drawn = drawScaled(frame.data(), PixelRect{0, 0, screenWidth, screenHeight}, layout,
                                     window.data(), c.width);
        EXPECT_EQ(drawn.x, p.x);
        EXPECT_EQ(drawn.y, p.y);
        EXPECT_EQ(drawn.width, p.width);
        EXPECT_EQ(drawn.height, p.height);
        int worst = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // The window is indexed with the placement's offset added, while the reference
                // counts from the placement's corner.
                uint32_t got = window[size_t(y + p.y) * c.width + x + p.x];
                uint32_t want = sharpReference(frame, p, x, y);
                // Goes up to shift 24, so alpha is compared too, although it is not blended in the
                // reference.
                for (int shift = 0; shift <= 24; shift += 8)
                    worst = std::max(worst, std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
            }
        // Two blends in 1/256 steps, each rounded down.
        EXPECT_LE(worst, 2) << c.width << "x" << c.height;
    }
    // A whole-number scale needs no blends: integer and fit draw the same pixels.
    EXPECT_FALSE(layoutFrame(1280, 960, ScaleMode::Fit).smooth);
    EXPECT_FALSE(layoutFrame(1920, 1080, ScaleMode::Integer).smooth);
}

TEST(FrameScaling, RedrawingAChangedAreaLeavesNoStalePixels)
{
    std::vector<uint32_t> before(size_t(screenWidth) * screenHeight, vgaRgb(1));
    struct Case {
        int width, height;
        ScaleMode mode;
        PixelRect area;
    } cases[] = {
        {1366, 768, ScaleMode::Fit, {300, 200, 1, 1}},
        {1366, 768, ScaleMode::Fit, {0, 0, 3, 2}},          // at the edges the blends clamp
        {1366, 768, ScaleMode::Fit, {637, 477, 3, 3}},
        {1000, 700, ScaleMode::Stretch, {123, 45, 17, 9}},
        {1920, 1080, ScaleMode::Integer, {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        FrameLayout layout = layoutFrame(c.width, c.height, c.mode);
        // The new frame differs from the old one only inside the area. That is the condition under
        // which redrawing the area alone can be enough.
        std::vector<uint32_t> after = before;
        for (int y = c.area.y; y < c.area.y + c.area.height; ++y)
            for (int x = c.area.x; x < c.area.x + c.area.width; ++x)
                after[size_t(y) * screenWidth + x] = vgaRgb(14);
        const PixelRect all{0, 0, screenWidth, screenHeight};
        // Both windows start with the same fill, so borders that are not drawn compare equal.
        std::vector<uint32_t> updated(size_t(c.width) * c.height, 0), whole = updated;
        // The old picture must be there first: blended pixels just outside the area's own block
        // depend on it too, and any the second call misses keep the old colour and fail the
        // comparison.
        drawScaled(before.data(), all, layout, updated.data(), c.width);
        PixelRect drawn = drawScaled(after.data(), c.area, layout, updated.data(), c.width);
        drawScaled(after.data(), all, layout, whole.data(), c.width);
        EXPECT_TRUE(updated == whole) << c.width << "x" << c.height << " at " << c.area.x << "," << c.area.y;
        // And no more than the area's reach: a pixel or two around its blown-up size.
        double scaleX = double(layout.placement.width) / screenWidth;
        // One frame pixel at 1.6x may touch at most ceil(1.6) + 2 = 4 window columns.
        EXPECT_LE(drawn.width, std::ceil(c.area.width * scaleX) + 2);
    }
}

TEST(FrameScaling, EachFramePixelBecomesABlockOfTheScale)
{
    std::vector<uint32_t> frame(size_t(screenWidth) * screenHeight, 0);
    frame[4 * screenWidth + 3] = 0xFFABCDEF;
    const int width = 1400, height = 1000;
    // The fill 7 occurs nowhere in the frame, so a window pixel that was not written can be told
    // from one drawn as 0.
    std::vector<uint32_t> window(size_t(width) * height, 7);
    PixelRect placement = placeFrame(width, height);   // 2x at (60, 20)
    PixelRect drawn = drawScaled(frame.data(), PixelRect{0, 0, 8, 8}, placement, window.data(), width);
    EXPECT_EQ(drawn.x, 60);
    EXPECT_EQ(drawn.width, 16);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Frame pixel (3, 4) at 2x starts at 60 + 3 * 2 = 66 across and 20 + 4 * 2 = 28 down,
            // and is two pixels wide and high.
            bool inBlock = x >= 66 && x < 68 && y >= 28 && y < 30;
            // The redrawn 8 x 8 area covers 16 x 16 window pixels from (60, 20); whatever lies
            // outside must keep its fill.
            bool inArea = x >= 60 && x < 76 && y >= 20 && y < 36;
            uint32_t expected = inBlock ? 0xFFABCDEF : inArea ? 0 : 7;
            // Stops at the first wrong pixel, as there are 1.4 million of them to report
            // otherwise.
            ASSERT_EQ(window[size_t(y) * width + x], expected) << x << "," << y;
        }
}

}  // namespace
