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

bool keepChanges = true;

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
    bool changed = false;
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
        changed |= vgaStore(p, offset, uint8_t((value & g.bitMask) | (vga.latch[p] & ~g.bitMask)));
    }
    if (!changed || !keepChanges)
        return;
    const int row = int(offset / bytesPerRow), column = int(offset % bytesPerRow);
    if (row < screenHeight)   // display memory beyond the visible screen shows nowhere
        vgaMarkChanged(VgaArea{column, row, column + 1, row + 1});
}

bool vgaStore(int plane, uint32_t offset, uint8_t value)
{
    uint8_t& byte = vga.plane[plane][offset];
    if (byte == value)
        return false;
    byte = value;
    return true;
}

void vgaKeepChanges(bool on)
{
    if (on && !keepChanges)
        vgaMarkAll();
    keepChanges = on;
}

bool vgaKeepingChanges()
{
    return keepChanges;
}

void vgaMarkAll()
{
    vga.changed = VgaArea{0, 0, bytesPerRow, screenHeight};
}

void vgaMarkChanged(const VgaArea& area)
{
    if (!keepChanges || area.empty())
        return;
    VgaArea& a = vga.changed;
    if (a.empty()) {
        a = area;
        return;
    }
    a.left = std::min(a.left, area.left);
    a.right = std::max(a.right, area.right);
    a.top = std::min(a.top, area.top);
    a.bottom = std::max(a.bottom, area.bottom);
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

bool vgaPutPixel(int x, int y, int attribute)
{
    const uint32_t offset = uint32_t(y) * bytesPerRow + uint32_t(x) / 8;
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    uint8_t changed = 0;
    for (int p = 0; p < 4; ++p) {
        uint8_t& byte = vga.plane[p][offset];
        const uint8_t value = (attribute & (1 << p)) ? byte | bit : byte & uint8_t(~bit);
        changed |= value ^ byte;
        byte = value;
    }
    return changed != 0;
}

void vgaSetPixel(int x, int y, int attribute)
{
    if (vgaPutPixel(x, y, attribute) && keepChanges)
        vgaMarkChanged(VgaArea{x / 8, y, x / 8 + 1, y + 1});
}

void vgaFillRow(int y, int x1, int x2, int attribute, VgaChanges& changes)
{
    const int first = x1 / 8, last = x2 / 8;
    const uint32_t rowStart = uint32_t(y) * bytesPerRow;
    int changedFirst = bytesPerRow, changedLast = -1;
    for (int b = first; b <= last; ++b) {
        uint8_t mask = 0xFF;
        if (b == first)
            mask &= uint8_t(0xFF >> (x1 & 7));
        if (b == last)
            mask &= uint8_t(0xFF << (7 - (x2 & 7)));
        uint8_t changed = 0;
        for (int p = 0; p < 4; ++p) {
            uint8_t& byte = vga.plane[p][rowStart + b];
            const uint8_t value = uint8_t((byte & ~mask) | ((attribute & (1 << p)) ? mask : 0));
            changed |= value ^ byte;
            byte = value;
        }
        if (changed) {
            changedFirst = std::min(changedFirst, b);
            changedLast = b;
        }
    }
    if (changedLast >= 0)
        changes.add(changedFirst, changedLast + 1, y);
}

uint8_t vgaMatch(uint32_t offset, int attribute)
{
    uint8_t match = 0xFF;
    for (int p = 0; p < 4; ++p) {
        const uint8_t byte = vga.plane[p][offset];
        match &= (attribute & (1 << p)) ? byte : uint8_t(~byte);
    }
    return match;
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
