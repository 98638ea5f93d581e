// The emulated 16-colour display adapter: four bit planes, the graphics controller's
// write path (set/reset, logical unit, bit mask, map mask, latches) and the DAC palette.
#pragma once
#include <cstdint>

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;
constexpr int bytesPerRow = 80;            // 640 pixels, eight to a byte in each plane
constexpr uint32_t planeSize = 0x10000;    // 64 KiB of display memory per plane

enum LogicalOp : uint8_t { OpReplace = 0, OpAnd = 1, OpOr = 2, OpXor = 3 };

struct VgaGraphicsController {
    uint8_t setReset = 0;        // colour written to planes enabled below
    uint8_t enableSetReset = 0;  // planes that take setReset instead of the CPU byte
    uint8_t logicalOp = OpReplace;
    uint8_t bitMask = 0xFF;      // pixels of the byte that the write may change
    uint8_t mapMask = 0x0F;      // planes the write reaches (sequencer map mask)
};

// A rectangle of the visible screen in whole bytes of a row (eight pixels) and rows,
// right and bottom exclusive; empty when right <= left.
struct VgaArea {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};
// The smallest area that holds both.
VgaArea vgaUnite(const VgaArea& a, const VgaArea& b);

struct VgaType {
    uint8_t plane[4][planeSize] = {};
    VgaGraphicsController gfx;
    uint8_t latch[4] = {};       // loaded by every read, used by masked writes
    uint8_t dac[16][3] = {};     // 6-bit red, green, blue per attribute
    VgaArea changed{0, 0, bytesPerRow, screenHeight};   // what changed since the last present
};

extern VgaType vga;

// A read of display memory: loads all four latches, returns plane 0's byte.
uint8_t vgaRead(uint32_t offset);
// A CPU write in write mode 0 through set/reset, the logical unit, bit mask and map mask.
// Offsets at or beyond planeSize are dropped.
void vgaWrite(uint32_t offset, uint8_t data);
// Back to plain replace mode: all planes writable, full bit mask, no set/reset.
void vgaResetRegisters();
// Clears all planes and registers and loads the standard palette.
void vgaReset();
void vgaLoadStandardPalette();

// Stores one byte of a plane and says whether it changed; marks nothing (the caller
// marks what its drawing call changed).
inline bool vgaStore(int plane, uint32_t offset, uint8_t value)
{
    uint8_t& byte = vga.plane[plane][offset];
    if (byte == value)
        return false;
    byte = value;
    return true;
}

// The changed area is kept only while the host shows frames (setHost says which): a run
// that wants none pays for none. Turned on, the whole screen counts as changed.
void vgaKeepChanges(bool on);
bool vgaKeepingChanges();
// The whole screen has changed (palette, scrolling, clearing).
void vgaMarkAll();
// Adds an area to the changed one (when changes are kept).
void vgaMarkChanged(const VgaArea& area);
// Hands out the area changed since the last call and starts a new one.
VgaArea vgaTakeChanges();

// Gathers the bytes one drawing call changes and marks the area around them once, when
// the call is done (at the end of its scope).
class VgaChanges {
public:
    VgaChanges() : keep(vgaKeepingChanges()) {}
    ~VgaChanges()
    {
        if (keep && !area.empty())
            vgaMarkChanged(area);
    }
    VgaChanges(const VgaChanges&) = delete;
    VgaChanges& operator=(const VgaChanges&) = delete;
    // Bytes left to right - 1 of a visible row changed.
    void add(int left, int right, int row)
    {
        if (!keep)
            return;
        if (area.empty()) {
            area = VgaArea{left, row, right, row + 1};
            return;
        }
        if (left < area.left) area.left = left;
        if (right > area.right) area.right = right;
        if (row < area.top) area.top = row;
        if (row >= area.bottom) area.bottom = row + 1;
    }

private:
    bool keep;
    VgaArea area;
};

// Single pixels on the visible 640 x 480 screen (no bounds check beyond the planes).
inline int vgaPixel(int x, int y)
{
    uint32_t offset = uint32_t(y) * bytesPerRow + uint32_t(x) / 8;
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    int attribute = 0;
    for (int p = 0; p < 4; ++p)
        if (vga.plane[p][offset] & bit)
            attribute |= 1 << p;
    return attribute;
}

// Sets a pixel and marks its byte when it changed.
void vgaSetPixel(int x, int y, int attribute);

// Sets a pixel; true when its byte changed. Marks nothing.
inline bool vgaPutPixel(int x, int y, int attribute)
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

// Sets pixels x1 to x2 (x1 <= x2, both on the screen) of row y to an attribute, a byte
// at a time, and gathers the bytes that changed.
void vgaFillRow(int y, int x1, int x2, int attribute, VgaChanges& changes);

// The pixels of a byte of display memory that hold the attribute (bit 7 the leftmost).
inline uint8_t vgaMatch(uint32_t offset, int attribute)
{
    uint8_t match = 0xFF;
    for (int p = 0; p < 4; ++p) {
        const uint8_t byte = vga.plane[p][offset];
        match &= (attribute & (1 << p)) ? byte : uint8_t(~byte);
    }
    return match;
}

// The visible screen as 0xAARRGGBB through the palette; 6-bit components become
// 8-bit as (v * 255 + 31) / 63.
void vgaToRgb(uint32_t* rgb);
// The same for an area only, into a whole 640 x 480 frame.
void vgaToRgb(uint32_t* rgb, const VgaArea& area);
// The same from another adapter's memory and palette (a copy of the screen).
void vgaToRgb(const VgaType& adapter, uint32_t* rgb, const VgaArea& area);
uint32_t vgaRgb(int attribute);
