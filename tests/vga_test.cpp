// Tests of the routines that write display memory directly: XOR lines, graphics-mode
// text, picture loading and the PCX decoder (with odd and hostile files).
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/font.h"
#include "tests/test_support.h"
#include "vga/graphics_text.h"
#include "vga/pcx.h"
#include "vga/xor_line.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// 0x1800 sets bits 3 and 4 of the high byte, which select exclusive-or. Colour 7 gives 0x1807. The
// colour must stay within 0 to 15, because a larger value would run into the other bits of the
// mode word.
constexpr uint16_t xorWith(int colour) { return uint16_t(0x1800 | colour); }

// Every pixel of the screen that is not 0.
Pixels litPixels()
{
    // Colour 0 counts as unlit, so this set shows what was drawn only on a screen that was black
    // before. Tests that start from a pattern compare attributes or whole memory instead.
    Pixels lit;
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            if (vgaPixel(x, y) != 0)
                lit.insert({x, y});
    return lit;
}

// A busy screen, different in every pixel of a byte and in every plane.
void fillPattern()
{
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            vgaSetPixel(x, y, (x * 7 + y * 3 + x / 8) & 15);
}

// All of display memory, visible or not.
std::vector<uint8_t> memorySnapshot()
{
    // The copy takes in all four planes, including the bytes from 480 * 80 = 38,400 upwards that
    // no visible row uses. A stray write below the screen therefore shows up as a difference too.
    std::vector<uint8_t> bytes(sizeof vga.plane);
    std::memcpy(bytes.data(), vga.plane, sizeof vga.plane);
    return bytes;
}

bool plainReplaceMode()
{
    // A default-constructed controller is the reference state. Drawing routines must put these
    // five registers back, or the next write to display memory would be combined, masked or sent
    // to the wrong planes.
    const VgaGraphicsController plain;
    return vga.gfx.setReset == plain.setReset && vga.gfx.enableSetReset == plain.enableSetReset &&
           vga.gfx.logicalOp == plain.logicalOp && vga.gfx.bitMask == plain.bitMask &&
           vga.gfx.mapMask == plain.mapMask;
}

// The line rule pixel by pixel, as a model for the byte-wise loops.
Pixels modelLine(int x1, int y1, int x2, int y2)
{
    int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    int sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    // On a tie x is the major axis, so an exact diagonal is traced by columns.
    bool xMajor = dx >= dy;
    int major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    Pixels out;
    // The error term decides when the minor axis moves. From (100,100) to (101,105) major is 5 and
    // minor 1, so e runs -3, -1, 1: the third step moves x, and the pixels go from (100,102) to
    // (101,103).
    int x = x1, y = y1, e = 2 * minor - major;
    out.insert({x, y});
    for (int i = 0; i < major; ++i) {
        // Zero counts as a step, which makes the result depend on the direction. From (0,0) to
        // (2,1) e starts at 0, so y moves at once and the middle pixel is (1,1); traced backwards,
        // the middle pixel is (1,0).
        if (e >= 0) {
            (xMajor ? y : x) += xMajor ? sy : sx;
            e += 2 * minor - 2 * major;
        } else {
            e += 2 * minor;
        }
        (xMajor ? x : y) += xMajor ? sx : sy;
        out.insert({x, y});
    }
    return out;
}

class VgaTest : public ::testing::Test {
protected:
    // This runs once per test, not once per table row, so the loops over cases call vgaReset again
    // themselves.
    void SetUp() override { vgaReset(); }
};

}  // namespace

// ---- XOR lines ----

TEST_F(VgaTest, LinePixelSetsFollowTheDirectionOfTracing)
{
    struct Case {
        int x1, y1, x2, y2;
        Pixels pixels;
    };
    // The expected sets are written out by hand, independently of modelLine. The pair (0,0)-(2,1)
    // and (2,1)-(0,0) pins down that swapping the end points may change the middle pixel.
    const Case cases[] = {
        {10, 10, 13, 10, {{10, 10}, {11, 10}, {12, 10}, {13, 10}}},
        {13, 10, 10, 10, {{10, 10}, {11, 10}, {12, 10}, {13, 10}}},
        {5, 5, 5, 5, {{5, 5}}},
        {100, 100, 101, 105, {{100, 100}, {100, 101}, {100, 102}, {101, 103}, {101, 104}, {101, 105}}},
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {2, 1, 0, 0, {{2, 1}, {1, 0}, {0, 0}}},
        {20, 30, 20, 27, {{20, 30}, {20, 29}, {20, 28}, {20, 27}}},
        {7, 0, 4, 3, {{7, 0}, {6, 1}, {5, 2}, {4, 3}}},
    };
    for (const Case& c : cases) {
        vgaReset();
        drawXorLine(int16_t(c.x1), int16_t(c.y1), int16_t(c.x2), int16_t(c.y2), xorWith(15));
        EXPECT_EQ(litPixels(), c.pixels) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

TEST_F(VgaTest, AllSixShapesMatchThePixelByPixelRule)
{
    // Lines of every shape and direction, long enough to cross many byte boundaries.
    const int ends[][4] = {
        {3, 200, 600, 260},  {600, 260, 3, 200},  {3, 260, 600, 200},  {600, 200, 3, 260},
        {300, 10, 340, 470}, {340, 470, 300, 10}, {340, 10, 300, 470}, {300, 470, 340, 10},
        {1, 50, 638, 50},    {638, 51, 1, 51},    {9, 52, 14, 52},     {77, 5, 77, 400},
        {77, 400, 77, 5},    {0, 0, 639, 479},    {639, 0, 0, 479},    {20, 20, 40, 40},
        {40, 20, 20, 40},    {100, 300, 131, 315}, {131, 315, 100, 300},
    };
    // All end points lie on the screen, since litPixels sees nothing outside it while modelLine
    // does not clip. The exclusive-or also exposes a pixel drawn twice: it would return to 0 and
    // be absent from the set.
    for (const auto& e : ends) {
        vgaReset();
        drawXorLine(int16_t(e[0]), int16_t(e[1]), int16_t(e[2]), int16_t(e[3]), xorWith(9));
        EXPECT_EQ(litPixels(), modelLine(e[0], e[1], e[2], e[3]))
            << e[0] << "," << e[1] << " to " << e[2] << "," << e[3];
        EXPECT_TRUE(plainReplaceMode());
    }
}

TEST_F(VgaTest, DiagonalOfTheScreenTouchesEveryColumnOnce)
{
    drawXorLine(0, 0, 639, 479, xorWith(7));
    Pixels lit = litPixels();
    // With dx 639 and dy 479 the line takes one pixel per column. 640 pixels spread over 640
    // different columns leave no room for a gap or a doubled column.
    EXPECT_EQ(lit.size(), 640u);
    std::set<int> columns;
    for (const auto& p : lit)
        columns.insert(p.first);
    EXPECT_EQ(columns.size(), 640u);
}

TEST_F(VgaTest, ModeWordSelectsTheOperationAndOnlyLineAttributesChange)
{
    struct Case {
        uint16_t mode;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer. Each maps the attribute under the line to the one expected after drawing.
        int (*expected)(int old);
    };
    // In 0xE7F6 the high byte is 1110 0111: bits 3 and 4 are clear, so the line replaces. In
    // 0xFF16 both are set, so it is exclusive-or, and the colour byte 0x16 counts as 6.
    const Case cases[] = {
        {0x0006, [](int) { return 6; }},
        {0x0806, [](int old) { return old & 6; }},
        {0x1006, [](int old) { return old | 6; }},
        {0x1806, [](int old) { return old ^ 6; }},
        {0xE7F6, [](int) { return 6; }},            // only bits 3 and 4 of the high byte count
        {0xFF16, [](int old) { return old ^ 6; }},  // and only the low four bits of the colour
    };
    for (const Case& c : cases) {
        vgaReset();
        fillPattern();
        drawXorLine(3, 40, 60, 47, c.mode);
        Pixels line = modelLine(3, 40, 60, 47);
        // The window reaches beyond the line on every side (rows 40 to 47, columns 3 to 60), so
        // damage to neighbouring pixels in the same bytes is found as well.
        for (int y = 38; y <= 49; ++y) {
            for (int x = 0; x < 70; ++x) {
                // This must stay the same formula as in fillPattern, because it stands for the
                // attribute before the line was drawn.
                int old = (x * 7 + y * 3 + x / 8) & 15;
                int want = line.count({x, y}) ? c.expected(old) : old;
                ASSERT_EQ(vgaPixel(x, y), want) << "mode " << c.mode << " at " << x << "," << y;
            }
        }
        EXPECT_TRUE(plainReplaceMode());
    }
}

TEST_F(VgaTest, DrawingTwiceRestoresAlsoOffTheScreen)
{
    fillPattern();
    const std::vector<uint8_t> before = memorySnapshot();
    // The coordinates go to the limits of int16_t. From 32767 to -32768 the distance is 65,535,
    // which no longer fits in 16 bits, so the line arithmetic needs a wider type.
    const int lines[][4] = {
        {630, 470, 648, 482},   // like the bearing dial past the right and bottom edges
        {-20, -5, 30, 500},     {700, 10, 700, 20},  {-50, 479, 700, 479},
        {639, 479, 639, 479},   {-3000, -3000, 3000, 3000}, {32767, 0, -32768, 0},
        {200, 100, 260, 180},
    };
    for (const auto& l : lines)
        drawXorLine(int16_t(l[0]), int16_t(l[1]), int16_t(l[2]), int16_t(l[3]), xorWith(7));
    // Exclusive-or is its own inverse and does not depend on order, so the second pass may run in
    // the same order as the first even where lines cross.
    for (const auto& l : lines)
        drawXorLine(int16_t(l[0]), int16_t(l[1]), int16_t(l[2]), int16_t(l[3]), xorWith(7));
    EXPECT_TRUE(memorySnapshot() == before);
}

TEST_F(VgaTest, OffScreenPartsLeaveTheHiddenMemoryAlone)
{
    // This line falls one row for every three columns and reaches row 480 at column 629, still
    // inside the right edge. Without clipping at the bottom it would write to the first hidden
    // row, at offset 38,400.
    drawXorLine(600, 470, 660, 490, xorWith(15));
    drawXorLine(-10, 100, 10, 100, xorWith(15));
    for (int p = 0; p < 4; ++p)
        for (uint32_t offset = screenHeight * bytesPerRow; offset < planeSize; ++offset)
            ASSERT_EQ(vga.plane[p][offset], 0) << "plane " << p << " offset " << offset;
    EXPECT_EQ(vgaPixel(0, 100), 15);
    EXPECT_EQ(vgaPixel(10, 100), 15);
    EXPECT_EQ(vgaPixel(639, 100), 0);   // no wrap from the left edge to the row above
    // In memory the byte before the start of row 100 is the last one of row 99. An unclipped x of
    // -1 would light this pixel.
    EXPECT_EQ(vgaPixel(639, 99), 0);
}

TEST_F(VgaTest, CrossingLinesCombineTwiceAtTheirCommonPixel)
{
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 40; ++y)
            vgaSetPixel(x, y, 2);
    drawXorLine(0, 20, 39, 20, xorWith(7));
    drawXorLine(20, 0, 20, 39, xorWith(15));
    // Both lines pass here: 2 ^ 7 ^ 15 equals 2 ^ 8, which is 10.
    EXPECT_EQ(vgaPixel(20, 20), 2 ^ 8);
    EXPECT_EQ(vgaPixel(10, 20), 2 ^ 7);
    EXPECT_EQ(vgaPixel(20, 10), 2 ^ 15);
    // Drawing the horizontal line again takes only its own contribution away. The crossing keeps
    // the vertical line's 15, and the rest of the row returns to 2.
    drawXorLine(0, 20, 39, 20, xorWith(7));
    EXPECT_EQ(vgaPixel(10, 20), 2);
    EXPECT_EQ(vgaPixel(20, 20), 2 ^ 15);
}

// ---- Graphics-mode text ----

namespace {

// The cell at (column, top) holds glyph c in fg on bg, pixel for pixel.
::testing::AssertionResult cellIs(int column, int top, unsigned char c, int fg, int bg)
{
    for (int r = 0; r < glyphHeight; ++r)
        for (int p = 0; p < 8; ++p) {
            // The highest bit of a font row is the leftmost pixel, hence the mask 0x80 shifted
            // right by p.
            int want = (GlyphFont[c][r] & (0x80 >> p)) ? fg : bg;
            // Text columns count from 1 and are 8 pixels wide, so column 3 begins at pixel 16. The
            // top is given in pixel rows, not in text lines.
            int got = vgaPixel((column - 1) * 8 + p, top + r);
            if (got != want)
                return ::testing::AssertionFailure()
                       << "column " << column << " row " << top + r << " pixel " << p << ": "
                       << got << " instead of " << want;
        }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(VgaTest, TextPaintsWholeCellsInBothColourBytes)
{
    struct Case {
        uint16_t colour;
        int fg, bg;
    };
    // The low four bits of the low byte are the foreground, those of the high byte the background.
    // 0xFCF1 must therefore look just like 0x0C01: 1 on 12.
    const Case cases[] = {{7, 7, 0}, {0x0C01, 1, 12}, {0xFCF1, 1, 12}, {0x0F00, 0, 15}};
    for (const Case& c : cases) {
        vgaReset();
        fillPattern();
        // Five characters from column 3 cover pixels 16 to 55 in rows 5 to 20, which is why the
        // neighbours checked below are columns 15 and 56 and rows 4 and 21.
        drawGraphicsText(5, 3, "Ag\xB0\xC4\r", c.colour);
        // The codes are unsigned because they index the font: 176 and 196 would be negative in a
        // signed char. Code 13 is expected as a glyph like the others, not as a carriage return.
        const unsigned char text[] = {'A', 'g', 176, 196, 13};
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(cellIs(3 + i, 5, text[i], c.fg, c.bg)) << "colour " << c.colour;
        // The neighbours keep the pattern.
        EXPECT_EQ(vgaPixel(15, 5), (15 * 7 + 5 * 3 + 1) & 15);
        EXPECT_EQ(vgaPixel(56, 10), (56 * 7 + 10 * 3 + 7) & 15);
        EXPECT_EQ(vgaPixel(20, 4), (20 * 7 + 4 * 3 + 2) & 15);
        EXPECT_EQ(vgaPixel(20, 21), (20 * 7 + 21 * 3 + 2) & 15);
        EXPECT_TRUE(plainReplaceMode());
    }
}

TEST_F(VgaTest, TextWrapsAfterColumnEighty)
{
    struct Case {
        int length;
        int lastColumn, lastTop;
    };
    // From column 70, 11 characters fill the line up to column 80. The twelfth goes to column 1,
    // 16 rows lower at 116, and 11 + 80 + 1 = 92 characters reach the line at 132.
    const Case cases[] = {{10, 79, 100}, {11, 80, 100}, {12, 1, 116}, {92, 1, 132}};
    for (const Case& c : cases) {
        vgaReset();
        std::string text(size_t(c.length - 1), 'x');
        text += 'Z';
        drawGraphicsText(100, 70, text, 0x010E);
        EXPECT_TRUE(cellIs(c.lastColumn, c.lastTop, 'Z', 14, 1)) << c.length << " characters";
        EXPECT_TRUE(cellIs(70, 100, 'x', 14, 1));
        // Nothing before column 70 on the first line, nothing after the last character.
        EXPECT_EQ(vgaPixel(69 * 8 - 1, 100), 0);
        // After column 80 there is nothing to look at: 80 * 8 is 640, already off the screen.
        if (c.lastColumn < 80) {
            EXPECT_EQ(vgaPixel(c.lastColumn * 8, c.lastTop), 0) << c.length << " characters";
        }
    }
}

TEST_F(VgaTest, EmptyTextChangesNothing)
{
    fillPattern();
    const std::vector<uint8_t> before = memorySnapshot();
    drawGraphicsText(5, 1, "", 0x0C01);
    EXPECT_TRUE(memorySnapshot() == before);
}

TEST_F(VgaTest, TextIsNotAffectedByAnXorLineBeforeIt)
{
    fillPattern();
    // The line runs through the cells the text is about to cover. The text has to replace those
    // pixels, background included, rather than combine with them.
    drawXorLine(0, 8, 100, 12, xorWith(15));
    drawGraphicsText(5, 1, "Hit", 7);
    EXPECT_TRUE(cellIs(1, 5, 'H', 7, 0));
    EXPECT_TRUE(cellIs(3, 5, 't', 7, 0));
}

TEST_F(VgaTest, TextOffTheScreenIsLeftOutNotWrittenElsewhere)
{
    // Foreground and background are both 15, so every painted pixel is lit whatever the glyph
    // looks like. Only the ten rows 470 to 479 of these cells are visible.
    drawGraphicsText(470, 1, "low", 0x0F0F);    // the cells' last rows would be 480..485
    drawGraphicsText(-10, 2, "high", 0x0F0F);
    drawGraphicsText(100, 0, "ab", 0x0F0F);      // column 0 is off the left edge
    for (int p = 0; p < 4; ++p)
        for (uint32_t offset = screenHeight * bytesPerRow; offset < planeSize; ++offset)
            ASSERT_EQ(vga.plane[p][offset], 0);
    EXPECT_EQ(vgaPixel(0, 479), 15);
    // Text at top -10 still shows its last rows, 0 to 5. Column 2 begins at pixel 8.
    EXPECT_EQ(vgaPixel(8, 0), 15);
    EXPECT_EQ(vgaPixel(639, 99), 0);    // column 0 does not land at the end of the row above
    EXPECT_EQ(vgaPixel(639, 100), 0);
    EXPECT_TRUE(cellIs(1, 100, 'b', 15, 15));
}

// ---- Loading files ----

TEST(PictureFiles, SizeAndWholeLoads)
{
    TempDir dir;
    std::string big(140000, '\0');
    // The contents repeat every 251 bytes, and 32,767 is not a multiple of that, so a block loaded
    // from or to the wrong place does not match by chance.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 % 251);
    dir.write("big.gph", big);
    dir.write("small.gph", big.substr(0, 1000));
    dir.write("empty.gph", "");

    EXPECT_EQ(getFileSize(dir.file("big.gph")), 140000);
    // An empty file gives 0, while a missing file, an empty path and a folder all give -1, so
    // callers can tell them apart.
    EXPECT_EQ(getFileSize(dir.file("empty.gph")), 0);
    EXPECT_EQ(getFileSize(dir.file("missing.gph")), -1);
    EXPECT_EQ(getFileSize(""), -1);
    EXPECT_EQ(getFileSize(dir.path), -1);

    struct Case {
        std::string name;
        long bufferBytes;
        int16_t result;
        long loaded;
    };
    // A result of -1 means the file was opened and 0 that it was not. A load cut short still gives
    // -1: 4 * 32,767 = 131,068 of the 140,000 bytes, so only the loaded count tells how much
    // arrived.
    const Case cases[] = {
        {"big.gph", 150000, -1, 131068},   // four blocks of 32,767 at most
        {"big.gph", 40000, -1, 40000},     // never past the buffer
        {"small.gph", 1005, -1, 1000},
        {"empty.gph", 8, -1, 0},
        {"missing.gph", 8, 0, 0},
        {"", 8, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(size_t(c.bufferBytes), 0xAA);
        // The odd starting value proves that the count is also set when loading fails, where 0 is
        // expected.
        long loaded = -5;
        std::string path = c.name.empty() ? "" : dir.file(c.name);
        EXPECT_EQ(loadWholeFile(path, buffer.data(), c.bufferBytes, loaded), c.result) << c.name;
        // This has to be an ASSERT, because the loops below use the count as an index limit.
        ASSERT_EQ(loaded, c.loaded) << c.name;
        // small.gph is the beginning of big.gph, so one reference string serves for both.
        for (long i = 0; i < loaded; ++i)
            ASSERT_EQ(buffer[size_t(i)], uint8_t(big[size_t(i)])) << c.name << " byte " << i;
        for (long i = loaded; i < c.bufferBytes; ++i)
            ASSERT_EQ(buffer[size_t(i)], 0xAA) << c.name << " byte " << i;
    }
    std::vector<uint8_t> buffer(16);
    long loaded = 0;
    EXPECT_EQ(loadWholeFile(dir.path, buffer.data(), 16, loaded), 0);   // a folder
}

// ---- The PCX decoder ----

namespace {

// The tables below fill this by position, so the order of the fields matters: {1, 0, 0, 23, 0, 1,
// 3} is encoding 1, x 0 to 23, y 0 to 0, one plane, 3 bytes per line. The maxima are inclusive,
// which makes that picture 24 pixels wide.
struct PcxHeader {
    int encoding = 1;
    int xMin = 0, yMin = 0, xMax = 7, yMax = 0;
    int planes = 1;
    int bytesPerLine = 1;
};

void putWord(std::vector<uint8_t>& out, size_t at, int value)
{
    // The low byte comes first, as PCX stores its words. Negative values are kept as their low 16
    // bits: -1 is written as FF FF, the same as 65535.
    out[at] = uint8_t(value & 0xFF);
    out[at + 1] = uint8_t((value >> 8) & 0xFF);
}

// A picture file: the header, then the data bytes exactly as given.
std::vector<uint8_t> pcx(const PcxHeader& h, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out(128 + data.size(), 0);
    std::copy(data.begin(), data.end(), out.begin() + 128);
    out[0] = 10;
    out[1] = 5;
    out[2] = uint8_t(h.encoding);
    out[3] = 1;
    putWord(out, 4, h.xMin);
    putWord(out, 6, h.yMin);
    putWord(out, 8, h.xMax);
    putWord(out, 10, h.yMax);
    out[65] = uint8_t(h.planes);
    putWord(out, 66, h.bytesPerLine);
    return out;
}

// Decodes from a buffer of exactly the file's length, so that the sanitizers catch
// any read past it.
void decode(const std::vector<uint8_t>& file, int16_t page = 0)
{
    std::vector<uint8_t> exact(file);
    drawPcxPicture(exact.data(), long(exact.size()), page);
}

void fillScreen(int attribute)
{
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            vgaSetPixel(x, y, attribute);
}

// Attributes of pixels x0.. of row y.
std::vector<int> rowPixels(int y, int x0, int count)
{
    std::vector<int> out;
    for (int x = x0; x < x0 + count; ++x)
        out.push_back(vgaPixel(x, y));
    return out;
}

}  // namespace

TEST_F(VgaTest, FullScreenPictureSetsEveryPixel)
{
    auto attribute = [](int x, int y) { return (x / 3 + y * 5 + (x ^ y)) & 15; };
    PcxHeader h;
    h.xMax = 639;
    h.yMax = 479;
    h.planes = 4;
    h.bytesPerLine = 80;
    std::vector<uint8_t> data;
    // The data runs row by row, and within a row one plane after the other, 80 bytes each, with
    // the leftmost pixel in the highest bit.
    for (int y = 0; y < 480; ++y)
        for (int p = 0; p < 4; ++p)
            for (int b = 0; b < 80; ++b) {
                uint8_t byte = 0;
                for (int i = 0; i < 8; ++i)
                    if (attribute(8 * b + i, y) & (1 << p))
                        byte |= uint8_t(0x80 >> i);
                // A byte with both top bits set would be read as a repeat count, so it is written
                // as a run of one.
                if (byte >= 0xC0)
                    data.push_back(0xC1);
                data.push_back(byte);
            }
    // Attribute 9 has planes 0 and 3 set and 1 and 2 clear, so the decoder must both clear and set
    // bits to get the picture right.
    fillScreen(9);
    decode(pcx(h, data));
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(vgaPixel(x, y), attribute(x, y)) << x << "," << y;
    EXPECT_TRUE(plainReplaceMode());
}

TEST_F(VgaTest, DecoderRulesOnSmallPictures)
{
    struct Case {
        const char* what;
        PcxHeader header;
        std::vector<uint8_t> data;
        int background;
        int row;
        std::vector<int> pixels;   // row `row` from x 0 on
    };
    const int b = 5;   // 0101 under every picture
    // In the first case plane 0 receives C0, F0 and 0F over attribute 5: a set bit leaves 5, a
    // clear bit gives 4. In the third, C3 FF is three bytes of FF, two for plane 0 and one for
    // plane 1. Most pixel lists go past the picture's width to show that what follows is
    // untouched.
    const Case cases[] = {
        {"0xC0 stands for itself, 0xC1 repeats once",
         {1, 0, 0, 23, 0, 1, 3}, {0xC0, 0xC1, 0xF0, 0x0F}, b, 0,
         {5, 5, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5}},
        {"one plane changes bit 0 only",
         {1, 0, 0, 7, 0, 1, 1}, {0x0F}, 6, 0, {6, 6, 6, 6, 7, 7, 7, 7, 6}},
        {"a run covers the end of a plane part and goes on in the next plane",
         {1, 0, 0, 15, 0, 4, 2}, {0xC3, 0xFF, 0x00, 0xC1, 0xFF, 0xC3, 0x00}, 0, 0,
         {7, 7, 7, 7, 7, 7, 7, 7, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"the width ends inside a byte: the rest and the padding keep their colour",
         {1, 0, 0, 9, 0, 4, 3}, {0xCC, 0xFF}, b, 0,
         {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
        {"xMin and yMin do not move the picture",
         {1, 300, 200, 307, 200, 4, 1}, {0x80, 0x80, 0x80, 0x80}, 0, 0, {15, 0, 0}},
        {"yMax below yMin decodes exactly one scan line (row 0)",
         {1, 0, 10, 7, 3, 1, 1}, {0xC2, 0xFF}, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"yMax below yMin decodes exactly one scan line (row 1 untouched)",
         {1, 0, 10, 7, 3, 1, 1}, {0xC2, 0xFF}, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"a run across the end of a scan line goes on in the next row",
         {1, 0, 0, 15, 1, 1, 2}, {0xC3, 0xAA, 0x01}, 0, 1, {1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"decoding ends with row yMax, also inside a run",
         {1, 0, 0, 7, 0, 1, 1}, {0xFF, 0xFF}, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"planes after the fourth change nothing",
         {1, 0, 0, 7, 1, 6, 1}, {0, 0, 0, 0, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0, 0, 0, 0, 0}, 9, 1, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"an encoding other than 1 draws nothing",
         {0, 0, 0, 7, 0, 1, 1}, {0xFF}, b, 0, {5, 5, 5, 5, 5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        vgaReset();
        fillScreen(c.background);
        decode(pcx(c.header, c.data));
        EXPECT_EQ(rowPixels(c.row, 0, int(c.pixels.size())), c.pixels) << c.what;
        EXPECT_TRUE(plainReplaceMode()) << c.what;
    }
}

TEST_F(VgaTest, PageOneStartsHalfWayIntoEachPlane)
{
    // One plane, one row of 80 bytes: pixel 1 and pixel 9, then pixel 7 of every byte.
    PcxHeader h;
    h.xMax = 639;
    h.bytesPerLine = 80;
    // 0x40 is pixel 1 of its byte and 0x01 is pixel 7. Each of the 80 bytes thus lights exactly
    // one pixel, and all values are below 0xC0 and need no run prefix.
    std::vector<uint8_t> data = {0x40, 0x40};
    data.resize(80, 0x01);
    decode(pcx(h, data), 1);
    // 32,768 bytes into the plane: row 409, column 384.
    EXPECT_EQ(rowPixels(409, 383, 11), (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(vgaPixel(639, 409), 1);
    // The picture's row goes on into the next screen row, in reading order.
    EXPECT_EQ(vgaPixel(7, 410), 1);
    EXPECT_EQ(vgaPixel(383, 410), 1);
    // Pixel 391 would belong to an 81st byte, which the picture does not have.
    EXPECT_EQ(vgaPixel(391, 410), 0);
    EXPECT_EQ(litPixels().size(), 80u);
}

TEST_F(VgaTest, HostileHeadersAndCutOffDataStayInBounds)
{
    // A long stream of the longest runs, far more than any header asks for.
    std::vector<uint8_t> runs;
    // 0xFF is a run of 63, so the stream expands to 1,260,000 bytes. The repeated value
    // alternates.
    for (int i = 0; i < 20000; ++i) {
        runs.push_back(0xFF);
        runs.push_back(uint8_t(i & 1 ? 0xFF : 0x5A));
    }
    struct Case {
        const char* what;
        PcxHeader header;
        std::vector<uint8_t> data;
        int16_t page;
    };
    // A page adds 32,768 bytes per step, so page 2 begins at 65,536, just past the end of a plane.
    // The rows from -32768 to 32767 number 65,536, and the corners of -1 test how the 16-bit words
    // are read.
    const Case cases[] = {
        {"wider than the screen", {1, 0, 0, 1999, 1, 4, 250}, runs, 0},
        {"more rows than display memory holds", {1, 0, -32768, 639, 32767, 4, 80}, runs, 0},
        {"no planes", {1, 0, 0, 639, 479, 0, 80}, runs, 0},
        {"no bytes per line", {1, 0, 0, 639, 479, 4, 0}, runs, 0},
        {"every plane and byte count at its largest", {1, 0, 0, -1, -1, 255, 65535}, runs, 0},
        {"xMax below xMin", {1, 100, 0, 0, 10, 4, 80}, runs, 0},
        {"the data ends inside a run", {1, 0, 0, 639, 479, 4, 80}, {0xC5}, 0},
        {"the data ends early", {1, 0, 0, 639, 479, 4, 80}, {0xFF, 0x11, 0x22}, 0},
        {"no data at all", {1, 0, 0, 639, 479, 4, 80}, {}, 0},
        {"a page beyond display memory", {1, 0, 0, 639, 479, 4, 80}, runs, 2},
        {"the last page", {1, 0, 0, 639, 479, 4, 80}, runs, 32767},
        {"a negative page", {1, 0, 0, 639, 479, 4, 80}, runs, -1},
        {"the first negative page", {1, 0, 0, 639, 479, 4, 80}, runs, -32768},
    };
    for (const Case& c : cases) {
        vgaReset();
        decode(pcx(c.header, c.data), c.page);
        // What these pictures draw is not compared. The loop checks that decoding comes to an end,
        // leaves the registers in order and, through the exact buffer in decode, reads nothing
        // past the file.
        EXPECT_TRUE(plainReplaceMode()) << c.what;
    }
    // Cut-off headers: nothing to read beyond the loaded bytes, nothing drawn.
    std::vector<uint8_t> whole = pcx({1, 0, 0, 639, 479, 4, 80}, runs);
    // The lengths stop before, inside and after the fields at 65 to 67 (planes and bytes per line)
    // and on both sides of the full 128 bytes. At 128 the header is complete but there is no data.
    for (long length : {0L, 1L, 2L, 3L, 10L, 65L, 66L, 67L, 127L, 128L}) {
        vgaReset();
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
        drawPcxPicture(cut.data(), length, 0);
        EXPECT_TRUE(litPixels().empty()) << length << " bytes";
    }
}

TEST_F(VgaTest, WidePicturesDoNotSpillIntoTheNextRow)
{
    // 1000 pixels wide, 2 rows, 1 plane, every bit set: the pixels past 640 are dropped.
    PcxHeader h{1, 0, 0, 999, 1, 1, 125};
    std::vector<uint8_t> data;
    for (int i = 0; i < 2 * 125; ++i)
        data.insert(data.end(), {0xC1, 0xFF});
    fillScreen(8);
    decode(pcx(h, data));
    EXPECT_EQ(rowPixels(0, 0, 640), std::vector<int>(640, 9));
    EXPECT_EQ(rowPixels(1, 0, 640), std::vector<int>(640, 9));
    // Row 2 lies below the picture and would turn 9 if the surplus of row 1 ran on into it.
    EXPECT_EQ(rowPixels(2, 0, 640), std::vector<int>(640, 8));
}

TEST_F(VgaTest, RowsBelowTheScreenGoOnIntoHiddenMemoryUpToItsEnd)
{
    // 1 plane, 900 rows of one set byte each: rows up to the end of the plane memory
    // take their byte, nothing beyond.
    PcxHeader h{1, 0, 0, 7, 899, 1, 1};
    // 0x81 is below 0xC0, so each byte stands for itself and fills one row.
    std::vector<uint8_t> data(900, 0x81);
    decode(pcx(h, data));
    // The last visible row still gets its byte, and rows 480 to 819 go to hidden memory. Row 820
    // would begin at offset 65,600, beyond the 65,536 bytes of a plane.
    EXPECT_EQ(vga.plane[0][479 * 80], 0x81);
    EXPECT_EQ(vga.plane[0][819 * 80], 0x81);   // row 819 starts 16 bytes before the end
    EXPECT_EQ(vga.plane[1][0], 0);
    EXPECT_EQ(vga.plane[1][20], 0);
}
