// Lines combined with the screen by the adapter's logical unit (XOR by default).
#pragma once
#include <cstdint>

// mode: colour in the low byte, operation in bits 3 and 4 of the high byte
// (0 replace, 1 AND, 2 OR, 3 XOR).
void drawXorLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t mode);
