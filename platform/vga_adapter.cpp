// The emulated adapter: display memory in four planes and the graphics controller's
// write path, as the drawing routines and the pixel services use it.
#include "platform/vga_adapter.h"

#include <algorithm>
#include <cstring>

VgaType vga;

namespace {

// The usual 16-colour values, 6-bit components.
constexpr uint8_t standardPalette[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

}  // namespace

uint8_t vgaRead(uint32_t offset)
{
    if (offset >= planeSize)
        return 0;
    for (int p = 0; p < 4; ++p)
        vga.latch[p] = vga.plane[p][offset];
    return vga.latch[0];
}

void vgaWrite(uint32_t offset, uint8_t data)
{
    if (offset >= planeSize)
        return;
    const VgaGraphicsController& g = vga.gfx;
    for (int p = 0; p < 4; ++p) {
        if (!(g.mapMask & (1 << p)))
            continue;
        uint8_t value = (g.enableSetReset & (1 << p)) ? ((g.setReset & (1 << p)) ? 0xFF : 0x00) : data;
        switch (g.logicalOp & 3) {
        case OpAnd: value &= vga.latch[p]; break;
        case OpOr: value |= vga.latch[p]; break;
        case OpXor: value ^= vga.latch[p]; break;
        default: break;
        }
        vgaStore(p, offset, uint8_t((value & g.bitMask) | (vga.latch[p] & ~g.bitMask)));
    }
}

void vgaStore(int plane, uint32_t offset, uint8_t value)
{
    uint8_t& byte = vga.plane[plane][offset];
    if (byte == value)
        return;
    byte = value;
    int row = int(offset / bytesPerRow);
    if (row >= screenHeight)
        return;   // display memory beyond the visible screen
    int column = int(offset % bytesPerRow);
    VgaArea& a = vga.changed;
    if (a.empty()) {
        a = VgaArea{column, row, column + 1, row + 1};
        return;
    }
    a.left = std::min(a.left, column);
    a.right = std::max(a.right, column + 1);
    a.top = std::min(a.top, row);
    a.bottom = std::max(a.bottom, row + 1);
}

void vgaMarkAll()
{
    vga.changed = VgaArea{0, 0, bytesPerRow, screenHeight};
}

VgaArea vgaTakeChanges()
{
    VgaArea area = vga.changed;
    vga.changed = VgaArea{};
    return area;
}

void vgaResetRegisters()
{
    vga.gfx = VgaGraphicsController{};
}

void vgaLoadStandardPalette()
{
    std::memcpy(vga.dac, standardPalette, sizeof vga.dac);
    vgaMarkAll();
}

void vgaReset()
{
    std::memset(vga.plane, 0, sizeof vga.plane);
    std::memset(vga.latch, 0, sizeof vga.latch);
    vgaResetRegisters();
    vgaLoadStandardPalette();
}

int vgaPixel(int x, int y)
{
    uint32_t offset = uint32_t(y) * bytesPerRow + uint32_t(x) / 8;
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    int attribute = 0;
    for (int p = 0; p < 4; ++p)
        if (vga.plane[p][offset] & bit)
            attribute |= 1 << p;
    return attribute;
}

void vgaSetPixel(int x, int y, int attribute)
{
    uint32_t offset = uint32_t(y) * bytesPerRow + uint32_t(x) / 8;
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    for (int p = 0; p < 4; ++p) {
        uint8_t byte = vga.plane[p][offset];
        vgaStore(p, offset, (attribute & (1 << p)) ? byte | bit : byte & uint8_t(~bit));
    }
}

uint32_t vgaRgb(int attribute)
{
    const uint8_t* c = vga.dac[attribute & 15];
    auto scale = [](uint8_t v) { return uint32_t((v * 255 + 31) / 63); };
    return 0xFF000000u | scale(c[0]) << 16 | scale(c[1]) << 8 | scale(c[2]);
}

void vgaToRgb(uint32_t* rgb)
{
    vgaToRgb(rgb, VgaArea{0, 0, bytesPerRow, screenHeight});
}

void vgaToRgb(uint32_t* rgb, const VgaArea& area)
{
    uint32_t colours[16];
    for (int a = 0; a < 16; ++a)
        colours[a] = vgaRgb(a);
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* out = rgb + size_t(y) * screenWidth + size_t(area.left) * 8;
        for (int byte = area.left; byte < area.right; ++byte) {
            uint32_t offset = uint32_t(y) * bytesPerRow + byte;
            uint8_t b0 = vga.plane[0][offset], b1 = vga.plane[1][offset];
            uint8_t b2 = vga.plane[2][offset], b3 = vga.plane[3][offset];
            for (int bit = 7; bit >= 0; --bit) {
                int a = ((b0 >> bit) & 1) | ((b1 >> bit) & 1) << 1 | ((b2 >> bit) & 1) << 2 |
                        ((b3 >> bit) & 1) << 3;
                *out++ = colours[a];
            }
        }
    }
}
