// The adapter's 8 x 16 character set in code page 437 order (generated at build time
// from the console font). Byte r of a glyph is pixel row r, bit 7 the leftmost pixel.
#pragma once
#include <cstdint>

constexpr int glyphHeight = 16;
extern const uint8_t GlyphFont[256][glyphHeight];
