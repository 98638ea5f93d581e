// The emulated adapter: display memory in four planes and the graphics controller's
// write path, as the drawing routines and the pixel services use it.
#include "platform/vga_adapter.h"

#include <algorithm>
#include <array>
#include <cstring>

// Keeps the emulated display in one global adapter and records which rectangle of it needs showing
// again. A masked or logical write takes two steps: vgaRead fills the latches, then vgaWrite
// combines them with the CPU byte. Changes gather in vga.changed until vgaTakeChanges hands them
// out and empties it, and vgaToRgb can convert just such an area to pixels. vgaFillRow and
// vgaSetPixel go straight to the planes, whatever the registers and latches hold.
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

uint32_t dacRgb(const VgaType& adapter, int attribute)
{
    const uint8_t* c = adapter.dac[attribute & 15];
    // Adding 31 before the division rounds to the nearest value: 42 gives (10710 + 31) / 63 = 170,
    // and 63 gives 255.
    auto scale = [](uint8_t v) { return uint32_t((v * 255 + 31) / 63); };
    return 0xFF000000u | scale(c[0]) << 16 | scale(c[1]) << 8 | scale(c[2]);
}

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
        // A plane enabled for set/reset ignores the CPU byte and takes its own bit of setReset,
        // widened to all eight pixels.
        uint8_t value = (g.enableSetReset & (1 << p)) ? ((g.setReset & (1 << p)) ? 0xFF : 0x00) : data;
        switch (g.logicalOp & 3) {
        case OpAnd: value &= vga.latch[p]; break;
        case OpOr: value |= vga.latch[p]; break;
        case OpXor: value ^= vga.latch[p]; break;
        default: break;
        }
        // Pixels outside bitMask come from the latch, not from memory, so a masked write needs a
        // vgaRead of the same offset first to keep its neighbours. In replace mode, data 0xFF with
        // mask 0x10 over latch 0x81 stores 0x91.
        changed |= vgaStore(p, offset, uint8_t((value & g.bitMask) | (vga.latch[p] & ~g.bitMask)));
    }
    if (!changed || !keepChanges)
        return;
    const int row = int(offset / bytesPerRow), column = int(offset % bytesPerRow);
    if (row < screenHeight)   // display memory beyond the visible screen shows nowhere
        vgaMarkChanged(VgaArea{column, row, column + 1, row + 1});
}

void vgaKeepChanges(bool on)
{
    // Drawing done while changes were not kept left no marks, so switching on has to count the
    // whole screen. Switching on twice adds nothing.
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
    if (keepChanges)
        vga.changed = vgaUnite(vga.changed, area);
}

VgaArea vgaUnite(const VgaArea& a, const VgaArea& b)
{
    // An empty area must not enter the min and max below: its zeros would stretch the result to
    // the top left corner.
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return VgaArea{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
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
    // A new palette changes what the pixels look like without altering a plane byte, so no store
    // would mark it.
    vgaMarkAll();
}

void vgaReset()
{
    std::memset(vga.plane, 0, sizeof vga.plane);
    std::memset(vga.latch, 0, sizeof vga.latch);
    vgaResetRegisters();
    vgaLoadStandardPalette();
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
    // Start values outside the row: changedLast still at -1 in the end means no byte changed, and
    // nothing is added.
    int changedFirst = bytesPerRow, changedLast = -1;
    auto fillByte = [&](int b, uint8_t mask) {
        uint8_t changed = 0;
        for (int p = 0; p < 4; ++p) {
            uint8_t& byte = vga.plane[p][rowStart + b];
            const uint8_t value = uint8_t((byte & ~mask) | ((attribute & (1 << p)) ? mask : 0));
            changed |= value ^ byte;
            byte = value;
        }
        if (changed) {
            changedFirst = std::min(changedFirst, b);
            changedLast = std::max(changedLast, b);
        }
    };
    // Bit 7 is the leftmost pixel and x2 is included. For x1 = 10 and x2 = 20, byte 1 gets 0xFF >>
    // 2 = 0x3F and byte 2 gets the low eight bits of 0xFF << 3, 0xF8.
    const uint8_t leftMask = uint8_t(0xFF >> (x1 & 7)), rightMask = uint8_t(0xFF << (7 - (x2 & 7)));
    if (first == last) {
        // With both ends in one byte the masks intersect: x1 = 2 and x2 = 4 give 0x3F & 0xF8 =
        // 0x38, pixels 2 to 4.
        fillByte(first, leftMask & rightMask);
    } else {
        fillByte(first, leftMask);
        fillByte(last, rightMask);
        // The whole bytes between: the first and last that change, then each plane at once.
        uint8_t value[4];
        for (int p = 0; p < 4; ++p)
            value[p] = (attribute & (1 << p)) ? 0xFF : 0;
        auto differs = [&](int b) {
            const uint32_t at = rowStart + b;
            return vga.plane[0][at] != value[0] || vga.plane[1][at] != value[1] || vga.plane[2][at] != value[2] ||
                   vga.plane[3][at] != value[3];
        };
        int from = first + 1, to = last - 1;
        // Bytes that already hold the colour are trimmed from the two ends only; equal bytes
        // further in are still rewritten and lie inside the marked area.
        while (from <= to && !differs(from))
            ++from;
        while (to >= from && !differs(to))
            --to;
        if (from <= to) {
            for (int p = 0; p < 4; ++p)
                std::memset(vga.plane[p] + rowStart + from, value[p], size_t(to - from + 1));
            changedFirst = std::min(changedFirst, from);
            changedLast = std::max(changedLast, to);
        }
    }
    if (changedLast >= 0)
        changes.add(changedFirst, changedLast + 1, y);
}

uint32_t vgaRgb(int attribute)
{
    return dacRgb(vga, attribute);
}

void vgaToRgb(uint32_t* rgb)
{
    vgaToRgb(rgb, VgaArea{0, 0, bytesPerRow, screenHeight});
}

void vgaToRgb(uint32_t* rgb, const VgaArea& area)
{
    vgaToRgb(vga, rgb, area);
}

void vgaToRgb(const VgaType& adapter, uint32_t* rgb, const VgaArea& area)
{
    uint32_t colours[16];
    for (int a = 0; a < 16; ++a)
        colours[a] = dacRgb(adapter, a);
    // A plane's byte spread out to one bit in each of eight nibbles, the leftmost pixel's
    // in the top nibble: the four planes together give the eight attributes at once.
    static const auto spread = [] {
        // For example, byte 0x81 becomes 0x10000001: its leftmost pixel lands in the top nibble,
        // its rightmost in the lowest.
        std::array<uint32_t, 256> table{};
        for (int byte = 0; byte < 256; ++byte)
            for (int bit = 0; bit < 8; ++bit)
                if (byte & (0x80 >> bit))
                    table[byte] |= 1u << (28 - 4 * bit);
        return table;
    }();
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* out = rgb + size_t(y) * screenWidth + size_t(area.left) * 8;
        for (int byte = area.left; byte < area.right; ++byte) {
            const uint32_t offset = uint32_t(y) * bytesPerRow + byte;
            // Each spread word uses only the lowest bit of a nibble, so shifting plane p's word by
            // p gives it weight 1 << p without spilling into the next pixel's nibble.
            const uint32_t attributes = spread[adapter.plane[0][offset]] | spread[adapter.plane[1][offset]] << 1 |
                                        spread[adapter.plane[2][offset]] << 2 | spread[adapter.plane[3][offset]] << 3;
            for (int pixel = 0; pixel < 8; ++pixel)
                *out++ = colours[(attributes >> (28 - 4 * pixel)) & 15];
        }
    }
}
