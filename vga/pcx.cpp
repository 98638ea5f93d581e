// Loading a picture file whole and decoding its run-length-encoded PCX data plane by
// plane, eight pixels a byte, straight into the adapter's display memory.
#include "vga/pcx.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/vga_adapter.h"

namespace {

constexpr long headerBytes = 128;
constexpr long pageBytes = 32768;

// Header bytes past the end of what was loaded read as 0, as in the caller's zero-filled
// buffer, so a cut-off header never reads beyond the loaded bytes.
int headerByte(const uint8_t* buffer, long loadedBytes, long at)
{
    return at < loadedBytes ? buffer[at] : 0;
}

int16_t headerWord(const uint8_t* buffer, long loadedBytes, long at)
{
    return int16_t(headerByte(buffer, loadedBytes, at) | headerByte(buffer, loadedBytes, at + 1) << 8);
}

uint16_t headerUnsigned(const uint8_t* buffer, long loadedBytes, long at)
{
    return uint16_t(headerWord(buffer, loadedBytes, at));
}

}  // namespace

int32_t getFileSize(const std::string& path)
{
    if (path.empty())
        return -1;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return -1;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return -1;
    // A size beyond the 32-bit range must not wrap round to a small one.
    if (size > std::uintmax_t(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(size);
}

int16_t loadWholeFile(const std::string& path, uint8_t* buffer, long bufferBytes,
                      long& loadedBytes)
{
    loadedBytes = 0;
    std::error_code error;
    // A folder cannot be opened as a file here, as on the machines the game came from.
    if (path.empty() || std::filesystem::is_directory(path, error))
        return 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    for (long block = 0; block < loadBlocks; ++block) {
        long room = bufferBytes - loadedBytes;
        long want = room < loadBlockSize ? room : loadBlockSize;
        if (want <= 0)
            break;
        size_t got = std::fread(buffer + loadedBytes, 1, size_t(want), file);
        loadedBytes += long(got);
        if (long(got) < want)
            break;
    }
    std::fclose(file);
    return -1;
}

void drawPcxPicture(const uint8_t* buffer, long loadedBytes, int16_t page)
{
    if (headerByte(buffer, loadedBytes, 2) != 1)
        return;
    const int16_t xMin = headerWord(buffer, loadedBytes, 4);
    const int16_t yMin = headerWord(buffer, loadedBytes, 6);
    const int16_t xMax = headerWord(buffer, loadedBytes, 8);
    const int16_t yMax = headerWord(buffer, loadedBytes, 10);
    const int planes = headerByte(buffer, loadedBytes, 65);
    const long bytesPerLine = headerUnsigned(buffer, loadedBytes, 66);
    // A scan line without bytes would never end; there is nothing to draw.
    if (planes == 0 || bytesPerLine == 0)
        return;

    // Pixels right of the screen's last column are decoded and dropped, so a wide
    // picture never spills into the next row.
    long width = long(xMax) - long(xMin) + 1;
    if (width > screenWidth)
        width = screenWidth;
    const long rows = yMax >= yMin ? long(yMax) - long(yMin) + 1 : 1;
    const long pageStart = long(page) * pageBytes;

    // In replace mode without set/reset a whole byte is the data itself: it is stored
    // straight, and the bytes that changed are marked once, at the end.
    const bool plainWrites = (vga.gfx.enableSetReset & 0x0F) == 0 && (vga.gfx.logicalOp & 3) == OpReplace;
    VgaChanges changes;

    long y = 0;
    int plane = 0;
    long b = 0;
    long at = headerBytes;
    while (at < loadedBytes) {
        uint8_t data = buffer[at++];
        long count = 1;
        if (data > 0xC0) {
            if (at >= loadedBytes)
                break;   // the data ends inside a run: nothing left to repeat
            count = data - 0xC0;
            data = buffer[at++];
        }
        for (; count > 0; --count) {
            long offset = pageStart + y * bytesPerRow + b;
            if (plane < 4 && 8 * b < width && offset >= 0 && offset < long(planeSize)) {
                long left = width - 8 * b;
                if (plainWrites && left >= 8) {
                    const int column = int(offset % bytesPerRow), row = int(offset / bytesPerRow);
                    if (vgaStore(plane, uint32_t(offset), data) && row < screenHeight)
                        changes.add(column, column + 1, row);
                } else {
                    vga.gfx.mapMask = uint8_t(1 << plane);
                    vga.gfx.bitMask = left >= 8 ? 0xFF : uint8_t(0xFF00 >> left);
                    if (left < 8)
                        vgaRead(uint32_t(offset));   // the latches keep the pixels past the edge
                    vgaWrite(uint32_t(offset), data);
                }
            }
            if (++b < bytesPerLine)
                continue;
            b = 0;
            if (++plane < planes)
                continue;
            plane = 0;
            ++y;
            // The last row ends the picture, also in the middle of a run; below the end
            // of display memory nothing more could be written.
            if (y >= rows || pageStart + y * bytesPerRow >= long(planeSize)) {
                vgaResetRegisters();
                return;
            }
        }
    }
    vgaResetRegisters();
}
