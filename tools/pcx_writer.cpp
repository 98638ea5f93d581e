// Writing the adapter's visible screen as a run-length-encoded 16-colour PCX picture.
#include "tools/pcx_writer.h"

#include <cstdio>

#include "platform/vga_adapter.h"

namespace {

void putWord(std::vector<uint8_t>& out, size_t at, int value)
{
    out[at] = uint8_t(value & 0xFF);
    out[at + 1] = uint8_t((value >> 8) & 0xFF);
}

// Runs stop at the end of each plane part, so that every reader of the format, not
// only ours, decodes the picture. A single byte of 0xC0 or more needs a run of one.
void encodePlaneLine(std::vector<uint8_t>& out, const uint8_t* line)
{
    for (int b = 0; b < bytesPerRow;) {
        uint8_t data = line[b];
        int count = 1;
        while (b + count < bytesPerRow && line[b + count] == data && count < 63)
            ++count;
        if (count > 1 || data >= 0xC0)
            out.push_back(uint8_t(0xC0 + count));
        out.push_back(data);
        b += count;
    }
}

}  // namespace

std::vector<uint8_t> encodeScreenPcx()
{
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;   // manufacturer
    out[1] = 5;    // version with a palette
    out[2] = 1;    // run-length encoding
    out[3] = 1;    // bits per pixel in each plane
    putWord(out, 4, 0);
    putWord(out, 6, 0);
    putWord(out, 8, screenWidth - 1);
    putWord(out, 10, screenHeight - 1);
    putWord(out, 12, screenWidth);
    putWord(out, 14, screenHeight);
    for (int a = 0; a < 16; ++a)
        for (int c = 0; c < 3; ++c)
            out[16 + 3 * a + c] = uint8_t((vga.dac[a][c] * 255 + 31) / 63);
    out[65] = 4;
    putWord(out, 66, bytesPerRow);
    putWord(out, 68, 1);   // colour palette
    putWord(out, 70, screenWidth);
    putWord(out, 72, screenHeight);
    for (int y = 0; y < screenHeight; ++y)
        for (int p = 0; p < 4; ++p)
            encodePlaneLine(out, &vga.plane[p][y * bytesPerRow]);
    return out;
}

bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}
