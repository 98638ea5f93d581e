// Lines combined with the screen through set/reset, the logical unit and the bit mask:
// the pixels of one row that share a byte go out in a single write, so drawing a line
// twice in XOR restores what lay under it.
#include "vga/xor_line.h"

#include <cstdlib>

#include "platform/vga_adapter.h"

namespace {

// Points off the visible screen are left out, the same way on every call, so a second
// XOR draw still restores everything the first one touched.
bool onScreen(int x, int y)
{
    return x >= 0 && x < screenWidth && y >= 0 && y < screenHeight;
}

uint32_t byteOffset(int x, int y)
{
    return uint32_t(y * bytesPerRow + x / 8);
}

uint8_t pixelBit(int x)
{
    return uint8_t(0x80 >> (x & 7));
}

// One write combines the colour with the pixels of mask: the read loads the latches
// that the logical unit works on.
void combine(uint32_t offset, uint8_t mask)
{
    vga.gfx.bitMask = mask;
    vgaRead(offset);
    vgaWrite(offset, 0xFF);
}

void plotPixel(int x, int y)
{
    if (onScreen(x, y))
        combine(byteOffset(x, y), pixelBit(x));
}

// The pixels of an x-major line gathered while they lie in one byte of one row.
struct PendingByte {
    long offset = -1;
    uint8_t mask = 0;
};

void flush(PendingByte& pending)
{
    if (pending.mask)
        combine(uint32_t(pending.offset), pending.mask);
    pending.mask = 0;
}

void gather(PendingByte& pending, int x, int y)
{
    if (!onScreen(x, y))
        return;
    long offset = long(byteOffset(x, y));
    if (offset != pending.offset) {
        flush(pending);
        pending.offset = offset;
    }
    pending.mask |= pixelBit(x);
}

void horizontalLine(int x1, int x2, int y)
{
    if (y < 0 || y >= screenHeight)
        return;
    int left = x1 < x2 ? x1 : x2;
    int right = x1 < x2 ? x2 : x1;
    if (left < 0)
        left = 0;
    if (right >= screenWidth)
        right = screenWidth - 1;
    if (left > right)
        return;
    uint8_t leftMask = uint8_t(0xFF >> (left & 7));
    uint8_t rightMask = uint8_t(0xFF << (7 - (right & 7)));
    int firstByte = left / 8;
    int lastByte = right / 8;
    uint32_t rowStart = uint32_t(y * bytesPerRow);
    if (firstByte == lastByte) {
        combine(rowStart + firstByte, leftMask & rightMask);
        return;
    }
    combine(rowStart + firstByte, leftMask);
    for (int b = firstByte + 1; b < lastByte; ++b)
        combine(rowStart + b, 0xFF);
    combine(rowStart + lastByte, rightMask);
}

void verticalLine(int x, int y1, int y2)
{
    int step = y2 > y1 ? 1 : -1;
    for (int y = y1;; y += step) {
        plotPixel(x, y);
        if (y == y2)
            break;
    }
}

// The four sloped loops trace from the first point with the error term e = 2 minor -
// major; e >= 0 takes the minor step first, so ties lean towards it.

void xMajorRight(int x, int y, int dx, int dy, int yStep)
{
    PendingByte pending;
    gather(pending, x, y);
    for (int e = 2 * dy - dx, n = 0; n < dx; ++n) {
        if (e >= 0) {
            y += yStep;
            e += 2 * dy - 2 * dx;
        } else {
            e += 2 * dy;
        }
        gather(pending, ++x, y);
    }
    flush(pending);
}

void xMajorLeft(int x, int y, int dx, int dy, int yStep)
{
    PendingByte pending;
    gather(pending, x, y);
    for (int e = 2 * dy - dx, n = 0; n < dx; ++n) {
        if (e >= 0) {
            y += yStep;
            e += 2 * dy - 2 * dx;
        } else {
            e += 2 * dy;
        }
        gather(pending, --x, y);
    }
    flush(pending);
}

void yMajorRight(int x, int y, int dx, int dy, int yStep)
{
    plotPixel(x, y);
    for (int e = 2 * dx - dy, n = 0; n < dy; ++n) {
        if (e >= 0) {
            ++x;
            e += 2 * dx - 2 * dy;
        } else {
            e += 2 * dx;
        }
        y += yStep;
        plotPixel(x, y);
    }
}

void yMajorLeft(int x, int y, int dx, int dy, int yStep)
{
    plotPixel(x, y);
    for (int e = 2 * dx - dy, n = 0; n < dy; ++n) {
        if (e >= 0) {
            --x;
            e += 2 * dx - 2 * dy;
        } else {
            e += 2 * dx;
        }
        y += yStep;
        plotPixel(x, y);
    }
}

}  // namespace

void drawXorLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t mode)
{
    vga.gfx.mapMask = 0x0F;
    vga.gfx.enableSetReset = 0x0F;
    vga.gfx.setReset = mode & 0x0F;
    vga.gfx.logicalOp = uint8_t((mode >> 11) & 3);

    const int dx = std::abs(x2 - x1);
    const int dy = std::abs(y2 - y1);
    const int yStep = y2 >= y1 ? 1 : -1;
    if (dy == 0)
        horizontalLine(x1, x2, y1);
    else if (dx == 0)
        verticalLine(x1, y1, y2);
    else if (dx >= dy && x2 > x1)
        xMajorRight(x1, y1, dx, dy, yStep);
    else if (dx >= dy)
        xMajorLeft(x1, y1, dx, dy, yStep);
    else if (x2 > x1)
        yMajorRight(x1, y1, dx, dy, yStep);
    else
        yMajorLeft(x1, y1, dx, dy, yStep);
    vgaResetRegisters();
}
