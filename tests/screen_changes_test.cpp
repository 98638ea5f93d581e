// Tests of what a present hands on: the adapter's changed area (a table of the ways the
// game writes display memory), the pace presenting only that area, and the window's
// placement and scaling of it.
#include <functional>
#include <vector>

#include "hosts/sdl/frame_scaling.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/platform_state.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "tests/test_support.h"

namespace {

struct ChangeCase {
    const char* name;
    std::function<void()> before;   // drawn first, its changes taken away
    std::function<void()> action;
    VgaArea expected;               // empty: nothing marked
};

bool sameArea(const VgaArea& a, const VgaArea& b)
{
    if (a.empty() || b.empty())
        return a.empty() == b.empty();
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A box of attribute 5 at (96, 40), 16 x 3 pixels, as an image.
Image solidImage()
{
    fillBox(96, 40, 111, 42, 5);
    Image image = captureImage(96, 40, 111, 42);
    clearScreen();
    return image;
}

class ScreenChanges : public GameTest {};

TEST_F(ScreenChanges, TheAdapterMarksOnlyWhatReallyChanged)
{
    const uint32_t at = 100 * bytesPerRow + 10;   // row 100, pixels 80..87
    Image image;
    const ChangeCase cases[] = {
        {"a pixel set to the colour it has", [] { vgaSetPixel(83, 100, 6); },
         [] { vgaSetPixel(83, 100, 6); }, {}},
        {"a pixel set to another colour", [] {}, [] { vgaSetPixel(83, 100, 6); }, {10, 100, 11, 101}},
        {"a write of the byte that is there", [at] { vgaWrite(at, 0x5A); },
         [at] { vgaRead(at); vgaWrite(at, 0x5A); }, {}},
        {"a masked write that changes one pixel", [] {},
         [at] { vgaRead(at); vga.gfx.bitMask = 0x10; vgaWrite(at, 0xFF); vgaResetRegisters(); },
         {10, 100, 11, 101}},
        {"a masked write whose pixels are already so", [at] { vgaWrite(at, 0x10); },
         [at] { vgaRead(at); vga.gfx.bitMask = 0x10; vgaWrite(at, 0xFF); vgaResetRegisters(); }, {}},
        {"a latch copy onto another byte", [at] { vgaWrite(at, 0x81); },
         [at] { vgaRead(at); vga.gfx.bitMask = 0; vgaWrite(at + 400 * bytesPerRow - 99 * bytesPerRow, 0); vgaResetRegisters(); },
         {10, 401, 11, 402}},
        {"a latch copy onto a byte that holds the same", [at] { vgaWrite(at, 0x81); vgaWrite(at + 1, 0x81); },
         [at] { vgaRead(at); vga.gfx.bitMask = 0; vgaWrite(at + 1, 0); vgaResetRegisters(); }, {}},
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
    };
    for (const ChangeCase& c : cases) {
        vgaReset();
        setColour(7);
        c.before();
        vgaTakeChanges();
        c.action();
        VgaArea got = vgaTakeChanges();
        EXPECT_TRUE(sameArea(got, c.expected))
            << c.name << ": marked " << got.left << "," << got.top << " to " << got.right << ","
            << got.bottom << ", expected " << c.expected.left << "," << c.expected.top << " to "
            << c.expected.right << "," << c.expected.bottom;
        EXPECT_TRUE(vgaTakeChanges().empty()) << c.name << ": taking the changes starts afresh";
    }
}

// The headless host with frames: records what each present hands on.
class FrameHost : public HeadlessHost {
public:
    struct Present {
        int x, y, width, height;
        uint32_t pixel;   // the frame's pixel at the rectangle's corner
    };
    bool wantsFrames() override { return true; }
    void present(const uint32_t* rgb, int x, int y, int width, int height) override
    {
        presents.push_back({x, y, width, height, rgb[y * screenWidth + x]});
    }
    std::vector<Present> presents;
};

TEST_F(ScreenChanges, APresentHandsOnTheChangedRectangleOnly)
{
    FrameHost frames;
    frames.echoText = false;
    setHost(&frames);
    resetPlatform();
    pollKey();
    ASSERT_EQ(frames.presents.size(), 1u);
    EXPECT_EQ(frames.presents[0].width * frames.presents[0].height, screenWidth * screenHeight)
        << "the first present is the whole frame";

    pollKey();
    EXPECT_EQ(frames.presents.size(), 1u) << "nothing changed, nothing presented";

    vgaSetPixel(83, 100, 15);
    vgaSetPixel(90, 102, 15);
    waitSeconds(0.1);
    ASSERT_EQ(frames.presents.size(), 2u);
    const FrameHost::Present& p = frames.presents[1];
    EXPECT_EQ(p.x, 80);
    EXPECT_EQ(p.y, 100);
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.height, 3);
    EXPECT_EQ(p.pixel, vgaRgb(0));

    // The clock the game sees is the headless one: frames cost it nothing.
    EXPECT_NEAR(frames.virtualTime, 0.011 * 2 + 0.1, 1e-9);
    setHost(&headless);
}

TEST(FrameScaling, PlacementAndTheWindowPixelsOfAnArea)
{
    struct Case {
        int windowWidth, windowHeight;
        PixelRect placement;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1280, 960, {0, 0, 1280, 960}},
        {1920, 1080, {320, 60, 1280, 960}},   // 2x, black borders all round
        {1919, 1440, {319, 240, 1280, 960}},      // not quite 3x: 2x, the rest black
        {320, 480, {0, 120, 320, 240}},       // smaller than the frame: shrunk, aspect kept
    };
    for (const Case& c : cases) {
        PixelRect p = placeFrame(c.windowWidth, c.windowHeight);
        EXPECT_EQ(p.x, c.placement.x) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(p.y, c.placement.y) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(p.width, c.placement.width) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(p.height, c.placement.height) << c.windowWidth << "x" << c.windowHeight;
    }
    PixelRect twice = placeFrame(1920, 1080);
    PixelRect r = windowRectOf(PixelRect{80, 100, 16, 3}, twice);
    EXPECT_EQ(r.x, 320 + 160);
    EXPECT_EQ(r.y, 60 + 200);
    EXPECT_EQ(r.width, 32);
    EXPECT_EQ(r.height, 6);
}

TEST(FrameScaling, EachFramePixelBecomesABlockOfTheScale)
{
    std::vector<uint32_t> frame(size_t(screenWidth) * screenHeight, 0);
    frame[4 * screenWidth + 3] = 0xFFABCDEF;
    const int width = 1400, height = 1000;
    std::vector<uint32_t> window(size_t(width) * height, 7);
    PixelRect placement = placeFrame(width, height);   // 2x at (60, 20)
    PixelRect drawn = drawScaled(frame.data(), PixelRect{0, 0, 8, 8}, placement, window.data(), width);
    EXPECT_EQ(drawn.x, 60);
    EXPECT_EQ(drawn.width, 16);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool inBlock = x >= 66 && x < 68 && y >= 28 && y < 30;
            bool inArea = x >= 60 && x < 76 && y >= 20 && y < 36;
            uint32_t expected = inBlock ? 0xFFABCDEF : inArea ? 0 : 7;
            ASSERT_EQ(window[size_t(y) * width + x], expected) << x << "," << y;
        }
}

}  // namespace
