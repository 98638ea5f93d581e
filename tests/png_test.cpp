// The PNG writer and reader: the files are the very bytes libpng's simple writer made for
// the same pixels (screenshots and the scenario screens must not change), and what is
// written reads back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <zlib.h>

#include "hosts/common/png_file.h"
#include "platform/sha256.h"

namespace {

struct Picture {
    const char* name;
    int width, height;
    bool alpha;
    bool noisy;
    size_t bytes;          // what libpng wrote: its size and its digest
    const char* sha256;
};

// Four VGA colours in bands, or scattered (a picture of many data chunks); alpha across
// the picture where it has one; the single pixel is transparent black.
std::vector<uint32_t> pixelsOf(const Picture& p)
{
    const uint32_t colours[4] = {0xFF000000u, 0xFFAA0000u, 0xFF55FFFFu, 0xFFFFFFFFu};
    std::vector<uint32_t> pixels(size_t(p.width) * size_t(p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint32_t v = colours[(x / 7 + y / 5) % 4];
            if (p.alpha)
                v = (v & 0xFFFFFFu) | uint32_t((x * 37 + y * 11) % 256) << 24;
            if (p.width * p.height == 1)
                v = 0;
            if (p.noisy)
                v = colours[(uint32_t(x * 73856093u ^ y * 19349663u) * 2654435761u) >> 30];
            pixels[size_t(y) * size_t(p.width) + size_t(x)] = v;
        }
    return pixels;
}

// The edges of libpng's choices: a lone pixel (no filter, so no "filtered" deflate),
// one column (no Sub), one row (no Up), a small window (the icon), one data chunk and
// many.
const Picture pictures[] = {
    {"one transparent pixel", 1, 1, true, false, 81, "98e76a0dc4c1570a127248d4c4b53c67d707a5aaec265860ab982b95b277186b"},
    {"one column", 1, 9, false, false, 88, "0a0817652f7115e4e1c16a6f616dbd9fa76f40586f6089d351533622fb7c124c"},
    {"one row", 9, 1, true, false, 87, "7223c39299ac37cae902dc83a086079eeb23998508acfab815e682875f357363"},
    {"an icon", 64, 64, true, false, 425, "2dca5754d3afa1b465740e21f8877c9d546198d0680f3c84fcdac7961ea91df7"},
    {"a screen", 640, 480, false, false, 2989, "abfad46e05d50eb4bc5d0d0ee41e1495a68c5de188996f1cb10d114ddabe1800"},
    {"a noisy screen", 640, 480, false, true, 127146, "a1872e30e3f80fde314c4a6e430a52228a70a9cd4931df17dd48fa90bbe9e944"},
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Png, FilesAreTheBytesLibpngWrote)
{
    for (const Picture& p : pictures) {
        const std::vector<uint32_t> pixels = pixelsOf(p);
        const std::string png = encodePng(pixels.data(), p.width, p.height, p.alpha);
        EXPECT_EQ(png.size(), p.bytes) << p.name;
        EXPECT_EQ(sha256Hex(png), p.sha256) << p.name;
    }
}

TEST(Png, WrittenFilesReadBack)
{
    const std::string path = testing::TempDir() + "png_test.png";
    for (const Picture& p : pictures) {
        if (p.alpha)
            continue;
        const std::vector<uint32_t> pixels = pixelsOf(p);
        ASSERT_TRUE(writePng(path, pixels.data(), p.width, p.height)) << p.name;
        EXPECT_EQ(readFile(path), encodePng(pixels.data(), p.width, p.height, false)) << p.name;
        std::vector<uint32_t> read;
        int width = 0, height = 0;
        ASSERT_TRUE(readPng(path, read, width, height)) << p.name;
        EXPECT_EQ(width, p.width);
        EXPECT_EQ(height, p.height);
        EXPECT_EQ(read, pixels) << p.name;
    }
    std::remove(path.c_str());
}

// A new screenshot never replaces a file, and a name that cannot be written is a failure.
TEST(Png, NewFilesNeverReplaceOld)
{
    const std::string path = testing::TempDir() + "png_test_new.png";
    std::remove(path.c_str());
    const std::vector<uint32_t> pixels = pixelsOf(pictures[4]);
    EXPECT_EQ(writeNewPng(path, pixels.data(), 640, 480), PngCreation::Written);
    EXPECT_EQ(writeNewPng(path, pixels.data(), 640, 480), PngCreation::Exists);
    EXPECT_EQ(readFile(path), encodePng(pixels.data(), 640, 480, false));
    EXPECT_EQ(writeNewPng(testing::TempDir() + "no-such-folder/x.png", pixels.data(), 640, 480),
              PngCreation::Failed);
    std::remove(path.c_str());
}

// Damaged files are refused, never read wrong: a wrong checksum, a cut-off file, a header
// that is not first, a kind of PNG the reader does not know.
TEST(Png, DamagedFilesAreRefused)
{
    const std::vector<uint32_t> pixels = pixelsOf(pictures[4]);
    const std::string good = encodePng(pixels.data(), 640, 480, false);
    // A header byte changed, its checksum made right again (the header's data are bytes
    // 16 to 28, its checksum follows).
    auto withHeaderByte = [&good](size_t at, char value) {
        std::string bad = good;
        bad[at] = value;
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bad.data() + 12), 17));
        for (int i = 0; i < 4; ++i)
            bad[29 + i] = char(crc >> (24 - 8 * i));
        return bad;
    };
    std::string badChecksum = good;
    badChecksum[29] = char(badChecksum[29] ^ 1);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no signature", good.substr(1)},
        {"cut in the data", good.substr(0, good.size() / 2)},
        {"no end chunk", good.substr(0, good.size() - 12)},
        {"header checksum", badChecksum},
        {"16 bits a sample", withHeaderByte(24, 16)},
        {"interlaced", withHeaderByte(28, 1)},
        {"colour type 5", withHeaderByte(25, 5)},
        {"a picture of 2^31 rows", withHeaderByte(20, char(0x80))},
        {"one row too many", withHeaderByte(23, char(481 & 0xFF))},
    };
    const std::string path = testing::TempDir() + "png_test_bad.png";
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::vector<uint32_t> read;
        int width = 0, height = 0;
        EXPECT_FALSE(readPng(path, read, width, height)) << c.what;
    }
    std::ofstream(path, std::ios::binary) << withHeaderByte(23, char(480 & 0xFF));
    std::vector<uint32_t> read;
    int width = 0, height = 0;
    EXPECT_TRUE(readPng(path, read, width, height)) << "the good header, made anew";
    std::remove(path.c_str());
    EXPECT_FALSE(readPng(path, read, width, height)) << "missing";
}
