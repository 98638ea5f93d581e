// Tests of the title picture: its palette, where it is found, the ship captures, the
// fatal paths, and the picture the build generates.
#include <algorithm>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/files.h"
#include "shell/title_picture.h"
#include "tests/test_support.h"
#include "vga/pcx.h"

namespace {

// Opens in binary mode so that no byte of the picture is translated on the way in. A file that
// cannot be opened gives an empty string instead of an error, so the tests of the built picture
// check the size or emptiness before they use the bytes.
std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture xMax + 1 pixels wide and one row high, all of one attribute, padded with
// trailing bytes to the given file length.
std::string onePictureRow(int xMax, int attribute, size_t fileLength = 0)
{
    // The 128-byte PCX header starts as zeros, so each field not set below stays 0. That includes
    // the first and last row numbers, which is what makes the picture one row high.
    std::string file(128, '\0');
    file[2] = 1;
    file[8] = char(xMax & 0xFF);
    file[9] = char(xMax >> 8);
    file[65] = 4;
    // Rounds xMax + 1 pixels up to whole bytes: xMax 7 gives 1 byte, 15 gives 2, and 99 gives 107
    // / 8 = 13, whose 104 bits hold 4 more than the 100 pixels.
    int bytes = (xMax + 8) / 8;
    file[66] = char(bytes);
    for (int p = 0; p < 4; ++p) {
        // Plane p carries bit p of the attribute for the whole row. Attribute 9 is binary 1001, so
        // planes 0 and 3 are filled with ones and planes 1 and 2 with zeros.
        char data = (attribute & (1 << p)) ? char(0xFF) : 0;
        for (int b = 0; b < bytes; ++b) {
            // Each data byte is written as a run of length one. A bare 0xFF has its top two bits
            // set and would itself be read as a run count.
            file += char(0xC1);
            file += data;
        }
    }
    // The file is only ever lengthened. The default length of 0 leaves the picture at its natural
    // size, which is 136 bytes for xMax 7: the header and four planes of two bytes.
    if (file.size() < fileLength)
        file.resize(fileLength, '\0');
    return file;
}

// The ship rectangles as the game captures them.
struct ShipArea {
    // Both corners belong to the rectangle, so its width is x2 - x1 + 1. The red area is 80 - 42 +
    // 1 = 39 wide and 427 - 405 + 1 = 23 high; the green one is 49 by 23.
    int x1, y1, x2, y2;
    int centreRow;
    int dark, light;
};
constexpr ShipArea redArea{42, 405, 80, 427, 416, 4, 12};
constexpr ShipArea greenArea{511, 408, 559, 430, 419, 2, 10};

// Gives each test two temporary folders. Only dir is in use after SetUp; a test that wants data
// searched must pass it to setDataFolder, and must do so again after each restart(), which drops
// that setting.
class TitlePicture : public GameTest {
protected:
    void SetUp() override { restart(); }
    // A fresh program whose current directory is dir, without a data folder.
    void restart()
    {
        // The base class set-up runs again on each restart, so a loop over cases can begin each
        // one afresh. The folder settings come after it, and the text is cleared so that one
        // case's report is not compared with the next one's.
        GameTest::SetUp();
        headless.textOutput.clear();
        setGameFolder(dir.path);
        setDataFolder("");
    }
    TempDir dir;
    TempDir data;
};

}  // namespace

TEST_F(TitlePicture, SetsTheFivePaletteEntriesAndKeepsTheRest)
{
    dir.write(titlePictureName, readWhole(builtTitlePicture()));
    vgaLoadStandardPalette();
    uint8_t standard[16][3];
    // A snapshot of the standard palette becomes the expected result: the five changed entries are
    // patched into it after the call, and then all 16 attributes are compared. An entry changed by
    // mistake fails as surely as one left out.
    std::memcpy(standard, vga.dac, sizeof standard);
    ASSERT_EQ(run(showTitlePicture), -1);
    // Each row is an attribute followed by its red, green and blue DAC values, which run from 0 to
    // 63. The copy below starts at e + 1 to leave out the attribute, so {8, 20, 0, 0} puts 20, 0,
    // 0 into entry 8.
    const uint8_t expected[5][4] = {{5, 0, 0, 63}, {13, 0, 0, 35}, {11, 0, 0, 23}, {8, 20, 0, 0}, {6, 0, 20, 0}};
    for (const auto& e : expected) {
        std::memcpy(standard[e[0]], e + 1, 3);
    }
    for (int a = 0; a < 16; ++a)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(vga.dac[a][c], standard[a][c]) << "attribute " << a;
}

TEST_F(TitlePicture, ShipsAreCapturedFromTheirRectangles)
{
    dir.write(titlePictureName, readWhole(builtTitlePicture()));
    ASSERT_EQ(run(showTitlePicture), -1);
    struct Case {
        const Image& image;
        ShipArea area;
        int width;
    };
    const Case cases[] = {{redShipImage, redArea, 39}, {greenShipImage, greenArea, 49}};
    for (const Case& c : cases) {
        ASSERT_EQ(c.image.width, c.width);
        ASSERT_EQ(c.image.height, 23);
        ASSERT_EQ(c.image.pixels.size(), size_t(c.width * 23));
        // The picture is still on the screen after the call, so the captured pixels can be
        // compared with it directly. Pixels are stored row by row: (x, y) of the ship stands at
        // index y * width + x.
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(c.image.pixels[size_t(y * c.width + x)], vgaPixel(c.area.x1 + x, c.area.y1 + y));
    }
    // Captured again on the next call, from whatever the picture shows.
    fillBox(0, 0, 639, 479, 3);
    // This picture covers only the first eight pixels of row 0, so the ship rectangles keep the
    // fill colour 3. Finding 3 in the red image proves that it was captured anew and does not
    // still hold the ship from the first call.
    dir.write(titlePictureName, onePictureRow(7, 9));
    ASSERT_EQ(run(showTitlePicture), -1);
    EXPECT_EQ(redShipImage.pixels, std::vector<uint8_t>(39 * 23, 3));
    EXPECT_EQ(vgaPixel(0, 0), 9);
}

TEST_F(TitlePicture, DrawnOverWhatTheScreenShows)
{
    fillBox(0, 0, 639, 479, 7);
    dir.write(titlePictureName, onePictureRow(99, 14));
    ASSERT_EQ(run(showTitlePicture), -1);
    // The two counts work together: 100 pixels on the whole screen and 100 within columns 0 to 99
    // of row 0 leave none elsewhere. They also show that the 4 padding bits of the 13-byte row are
    // not drawn.
    EXPECT_EQ(countPixels(14), 100);
    EXPECT_EQ(countPixels(14, 0, 0, 99, 0), 100);
    EXPECT_EQ(countPixels(7), 640 * 480 - 100);
}

TEST_F(TitlePicture, FoundInTheCurrentFolderFirstThenTheDataFolder)
{
    data.write(titlePictureName, onePictureRow(7, 12));
    setDataFolder(data.path);
    ASSERT_EQ(run(showTitlePicture), -1);
    EXPECT_EQ(vgaPixel(0, 0), 12);

    // The file in the data folder stays where it is, so both folders now hold a picture. Attribute
    // 10 instead of 12 tells which one was taken.
    dir.write(titlePictureName, onePictureRow(7, 10));
    ASSERT_EQ(run(showTitlePicture), -1);
    EXPECT_EQ(vgaPixel(0, 0), 10);
}

TEST_F(TitlePicture, EmptyFileDrawsNothingAndCapturesTheScreen)
{
    dir.write(titlePictureName, "");
    fillBox(42, 405, 80, 427, 12);
    ASSERT_EQ(run(showTitlePicture), -1);
    // The filled box is exactly the red rectangle, so the red image is all 12 while the green one,
    // from an untouched part of the screen, is all 0. The count of 39 * 23 = 897 pixels shows that
    // nothing was drawn.
    EXPECT_EQ(redShipImage.pixels, std::vector<uint8_t>(39 * 23, 12));
    EXPECT_EQ(greenShipImage.pixels, std::vector<uint8_t>(49 * 23, 0));
    EXPECT_EQ(countPixels(12), 39 * 23);
}

TEST_F(TitlePicture, FoundWhateverTheCaseOfItsName)
{
    struct Case {
        const char* inCurrent;   // nullptr: none there
        const char* inData;
        int attribute;           // what the picture drawn has at (0, 0)
    };
    const Case cases[] = {
        {"KESSMAR2.GPH", nullptr, 10},
        {"kessmar2.gph", nullptr, 10},
        {nullptr, "KESSMAR2.GPH", 12},
        {nullptr, "kEsSmAr2.GpH", 12},
        {"KESSMAR2.GPH", "KessMar2.gph", 10},   // the current folder first
    };
    for (const Case& c : cases) {
        // New folders for each case keep an earlier case's file from being found. restart() points
        // the game at dir, so the folders must be set after it.
        TempDir here, there;
        restart();
        setGameFolder(here.path);
        setDataFolder(there.path);
        if (c.inCurrent)
            here.write(c.inCurrent, onePictureRow(7, 10));
        if (c.inData)
            there.write(c.inData, onePictureRow(7, 12));
        EXPECT_EQ(run(showTitlePicture), -1) << headless.textOutput;
        EXPECT_EQ(vgaPixel(0, 0), c.attribute) << (c.inCurrent ? c.inCurrent : c.inData);
    }
}

TEST_F(TitlePicture, MissingOrUnreadablePictureEndsTheProgramSayingWhereItLooked)
{
    const std::string message = "Error loading KESSMAR2.GPH\n";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string second;   // HERE and DATA stand for the two folders
        bool needsOwnPermissions;
    };
    const Case cases[] = {
        {"nowhere", [] {}, "Looked for KessMar2.gph (in any case) in HERE: not there; in DATA: not there.",
         false},
        {"folders of its name",
         [&] {
             std::filesystem::create_directory(dir.file("kessmar2.GPH"));
             std::filesystem::create_directory(data.file(titlePictureName));
         },
         "Looked for KessMar2.gph (in any case) in HERE: HERE/kessmar2.GPH is not a regular file; "
         "in DATA: DATA/KessMar2.gph is not a regular file.",
         false},
        {"unreadable",
         [&] {
             data.write("KESSMAR2.GPH", onePictureRow(7, 12));
             std::filesystem::permissions(data.file("KESSMAR2.GPH"), std::filesystem::perms::none);
         },
         "Looked for KessMar2.gph (in any case) in HERE: not there; in DATA: DATA/KESSMAR2.GPH is not "
         "readable (Permission denied).",
         true},
    };
    for (const Case& c : cases) {
        if (c.needsOwnPermissions && !permissionsRefuse())
            continue;
        // The cases leave folders or an unreadable file behind, so both folders are emptied and
        // made again first. prepare() must run after this, or its work would be deleted.
        std::filesystem::remove_all(dir.path);
        std::filesystem::remove_all(data.path);
        std::filesystem::create_directory(dir.path);
        std::filesystem::create_directory(data.path);
        restart();
        setDataFolder(data.path);
        c.prepare();
        EXPECT_EQ(run(showTitlePicture), 1) << c.what;
        std::string second = c.second;
        // Puts the real paths in place of the two words, at each occurrence. The search goes on
        // behind the inserted path, so a path that contains the word itself cannot make the loop
        // run for ever.
        for (auto [from, to] : {std::pair{std::string("HERE"), dir.path}, std::pair{std::string("DATA"), data.path}})
            for (size_t at = second.find(from); at != std::string::npos; at = second.find(from, at + to.size()))
                second.replace(at, from.size(), to);
        EXPECT_EQ(headless.textOutput, message + second + "\n") << c.what;
        EXPECT_EQ(screenMode(), ScreenMode::Text);
    }
    // Without a data folder only the current folder is named.
    std::filesystem::remove_all(dir.path);
    std::filesystem::create_directory(dir.path);
    restart();
    EXPECT_EQ(run(showTitlePicture), 1);
    EXPECT_EQ(headless.textOutput, message + "Looked for KessMar2.gph (in any case) in " + dir.path + ": not there.\n");
}

TEST_F(TitlePicture, SizeLimitIsTheLargestBufferThatFits)
{
    struct Case {
        size_t size;
        int status;
    };
    // The largest is a sparse file beyond the 32 bits getFileSize can tell: the report
    // gives its real size all the same.
    const Case cases[] = {{65531, -1}, {65532, 1}, {200000, 1}, {3000000000, 1}};
    for (const Case& c : cases) {
        restart();
        // At most 200000 bytes are built in memory, and resize_file then stretches the file to its
        // full length. Only the 3000000000-byte case needs the stretch.
        dir.write(titlePictureName, onePictureRow(15, 13, std::min<size_t>(c.size, 200000)));
        std::filesystem::resize_file(dir.file(titlePictureName), c.size);
        EXPECT_EQ(run(showTitlePicture), c.status) << c.size;
        if (c.status == -1) {
            EXPECT_EQ(vgaPixel(15, 0), 13);
            EXPECT_EQ(headless.textOutput, "");
        } else {
            // One line naming the file and its size, in text mode.
            const std::string& text = headless.textOutput;
            EXPECT_NE(text.find(titlePictureName), std::string::npos) << text;
            EXPECT_NE(text.find(std::to_string(c.size)), std::string::npos) << text;
            // The first line break must also be the last character, so the report is a single
            // complete line.
            EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
            EXPECT_EQ(screenMode(), ScreenMode::Text);
        }
    }
}

// ---- The picture the build made ----

TEST(GeneratedTitlePicture, IsA640By480SixteenColourPictureWithinTheLimit)
{
    std::string file = readWhole(builtTitlePicture());
    ASSERT_GE(file.size(), 128u);
    EXPECT_LE(long(file.size()), largestTitlePicture);
    // The cast matters: where char is signed, 0xC0 would come out negative and the comparisons
    // with run markers below would fail.
    auto byte = [&](size_t at) { return uint8_t(file[at]); };
    auto word = [&](size_t at) { return byte(at) | byte(at + 1) << 8; };
    EXPECT_EQ(byte(0), 10);
    EXPECT_EQ(byte(1), 5);
    EXPECT_EQ(byte(2), 1);
    EXPECT_EQ(byte(3), 1);
    EXPECT_EQ(word(4), 0);
    EXPECT_EQ(word(6), 0);
    EXPECT_EQ(word(8), 639);
    EXPECT_EQ(word(10), 479);
    EXPECT_EQ(byte(65), 4);
    EXPECT_EQ(word(66), 80);
    // Readers that take 0xC0 for an empty run see the same picture: a data byte of
    // 0xC0 or more always comes as a run.
    for (size_t at = 128; at < file.size(); ++at) {
        if (byte(at) >= 0xC0) {
            ASSERT_NE(byte(at), 0xC0) << "at " << at;
            // Steps over the data byte of the run, which may itself be 0xC0 or more. In C1 FF the
            // FF is data; without this step it would be taken for the next run marker.
            ++at;
        }
    }
}

// Draws the built picture straight from memory with drawPcxPicture, without going through
// showTitlePicture. These tests therefore depend on the picture's contents and not on the folder
// search.
class GeneratedPicture : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        std::string file = readWhole(builtTitlePicture());
        ASSERT_FALSE(file.empty());
        std::vector<uint8_t> bytes(file.begin(), file.end());
        drawPcxPicture(bytes.data(), long(bytes.size()), 0);
    }
};

TEST_F(GeneratedPicture, ShipRectanglesHoldOnlyTheShipsOnBlack)
{
    for (const ShipArea& a : {redArea, greenArea}) {
        int shipPixels = 0;
        for (int y = a.y1; y <= a.y2; ++y)
            for (int x = a.x1; x <= a.x2; ++x) {
                int c = vgaPixel(x, y);
                ASSERT_TRUE(c == 0 || c == a.dark || c == a.light) << x << "," << y << ": " << c;
                shipPixels += c != 0;
            }
        EXPECT_GT(shipPixels, 200);
        // A missile flying along the centre row at up to 10 pixels a step must meet
        // the ship: at least 12 ship pixels in a row there.
        int run = 0, longest = 0;
        for (int x = a.x1; x <= a.x2; ++x) {
            int c = vgaPixel(x, a.centreRow);
            // Counts neighbouring ship pixels and falls back to 0 at each black one. With steps of
            // up to 10 pixels, a stretch of 12 cannot be jumped over.
            run = (c == a.dark || c == a.light) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_GE(longest, 12) << "ship at " << a.x1 << "," << a.y1;
    }
    // The centres themselves are ship pixels.
    EXPECT_NE(vgaPixel(42 + 22, 405 + 11), 0);
    EXPECT_NE(vgaPixel(511 + 26, 408 + 11), 0);
}

TEST_F(GeneratedPicture, MenuAreaStaysDarkAndTheRestIsNotEmpty)
{
    // The box is 439 - 184 + 1 = 256 wide and 287 - 160 + 1 = 128 high, so the expected count
    // means that each of its pixels is black.
    EXPECT_EQ(countPixels(0, 184, 160, 439, 287), 256 * 128);
    // The name, stars and three planet blues with white rims are there.
    EXPECT_GT(countPixels(0), 640 * 480 / 2);
    for (int attribute : {5, 13, 11, 15, 14})
        EXPECT_GT(countPixels(attribute), 50) << "attribute " << attribute;
}
