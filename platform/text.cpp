// The 80 x 30 text grid of 8 x 16 cells: cursor, text colour, printing.
#include <algorithm>
#include <cstring>

#include "platform/font.h"
#include "platform/host.h"
#include "platform/number_form.h"
#include "platform/platform_state.h"
#include "platform/screen.h"
#include "platform/vga_adapter.h"

namespace {

// Prints text by copying glyph bitmaps into the four display planes at a cursor held in the
// variables below, with rows and columns counted from 1. printText draws cell by cell, and nextRow
// wraps and scrolls for it; numbers are formatted first and then take the same path.
constexpr int textRows = 30;
constexpr int textColumns = 80;

int row = 1;
int column = 1;      // 81 after the 80th column: the wrap waits for the next character
int colour = 7;

void drawCell(int cellRow, int cellColumn, unsigned char ch, VgaChanges& changes)
{
    // A cell is exactly one byte wide, so its column is also its byte in the row: row 2, column 3
    // starts at pixel row 16, byte 2, which is offset 16 * 80 + 2 = 1282.
    const int top = (cellRow - 1) * glyphHeight, column = cellColumn - 1;
    uint32_t offset = uint32_t(top) * bytesPerRow + uint32_t(column);
    for (int r = 0; r < glyphHeight; ++r, offset += bytesPerRow) {
        uint8_t bits = GlyphFont[ch][r];
        bool changed = false;
        // All four planes are stored, so the unset bits of the glyph turn to attribute 0 and the
        // cell's old content is replaced.
        for (int p = 0; p < 4; ++p)
            changed |= vgaStore(p, offset, (colour & (1 << p)) ? bits : 0);
        if (changed)
            changes.add(column, column + 1, top + r);
    }
}

// Moves to the next row; below the last row the whole screen moves up one text row.
void nextRow()
{
    column = 1;
    if (row < textRows) {
        ++row;
        return;
    }
    const uint32_t rowBytes = glyphHeight * bytesPerRow;
    const uint32_t screenBytes = screenHeight * bytesPerRow;
    for (auto& p : vga.plane) {
        std::memmove(p, p + rowBytes, screenBytes - rowBytes);
        std::memset(p + screenBytes - rowBytes, 0, rowBytes);
    }
    vgaMarkAll();
}

}  // namespace

void resetTextState()
{
    row = 1;
    column = 1;
    colour = 7;
}

void setColour(int attribute)
{
    colour = attribute > 15 ? 15 : (attribute < 0 ? 0 : attribute);
}

int textColour()
{
    return colour;
}

void locate(int newRow, int newColumn)
{
    row = std::clamp(newRow, 1, textRows);
    column = std::clamp(newColumn, 1, textColumns);
}

TextCursor textCursor()
{
    return {row, column, colour};
}

void setTextCursor(TextCursor cursor)
{
    // Not clamped as in locate: a saved column can be 81, the pending wrap, and has to come back
    // as that.
    row = cursor.row;
    column = cursor.column;
    colour = cursor.colour;
}

int cursorRow()
{
    return row;
}

int cursorColumn()
{
    return column;
}

void printText(const std::string& text, bool newline)
{
    if (screenMode() == ScreenMode::Text) {
        // The host gets the whole string here, and the row and column of this file stay where they
        // were.
        host().textOut(newline ? text + "\n" : text);
        return;
    }
    VgaChanges changes;
    for (unsigned char ch : text) {
        if (column > textColumns)
            nextRow();
        drawCell(row, column, ch, changes);
        ++column;
    }
    if (newline)
        nextRow();
}

void printNumber(double value)
{
    printText(formatNumber(value), false);
}

void printNumber(int32_t value)
{
    printText(formatNumber(value), false);
}
