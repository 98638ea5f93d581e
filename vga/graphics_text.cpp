// Text at any pixel row: each glyph row of a cell goes into display memory as one
// 8-pixel unit, the background through set/reset first, then the glyph's set bits in
// the foreground through the bit mask.
#include "vga/graphics_text.h"

#include "platform/font.h"
#include "platform/vga_adapter.h"

void drawGraphicsText(int16_t y, int16_t column, const std::string& text, uint16_t colour)
{
    const uint8_t foreground = colour & 0x0F;
    const uint8_t background = (colour >> 8) & 0x0F;
    vga.gfx.mapMask = 0x0F;
    vga.gfx.enableSetReset = 0x0F;
    vga.gfx.logicalOp = OpReplace;

    int lineTop = y;
    int j = column;
    for (unsigned char c : text) {
        if (j > 80) {
            j = 1;
            lineTop += glyphHeight;
        }
        // Callers keep their text on the screen; cells that would lie off it are skipped
        // rather than written into the neighbouring row or outside display memory.
        if (j >= 1) {
            for (int r = 0; r < glyphHeight; ++r) {
                int row = lineTop + r;
                if (row < 0 || row >= screenHeight)
                    continue;
                uint32_t offset = uint32_t(row * bytesPerRow + j - 1);
                vga.gfx.setReset = background;
                vga.gfx.bitMask = 0xFF;
                vgaWrite(offset, 0xFF);
                vga.gfx.setReset = foreground;
                vga.gfx.bitMask = GlyphFont[c][r];
                vgaRead(offset);
                vgaWrite(offset, 0xFF);
            }
        }
        ++j;
    }
    vgaResetRegisters();
}
