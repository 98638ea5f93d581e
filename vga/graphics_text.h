// Text at any pixel row, whole cells painted, written straight into display memory.
#pragma once
#include <cstdint>
#include <string>

// colour: foreground in the low byte, background in the high byte.
void drawGraphicsText(int16_t y, int16_t column, const std::string& text, uint16_t colour);
