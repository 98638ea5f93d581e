// Screen services the game draws with: mode, palette, the 80 x 30 text grid, lines,
// boxes, circles, arcs, fills, pixels and images, all on the emulated adapter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class ScreenMode { Text, Graphics };

// A captured screen rectangle.
struct Image {
    int16_t width = 0;
    int16_t height = 0;
    std::vector<uint8_t> pixels;   // attributes, row by row
};

enum class PutAction { Pset, Xor };

// Graphics: 640 x 480, 16 colours, standard palette; false without a display.
bool setScreenMode(ScreenMode mode);
ScreenMode screenMode();
void setPalette(int attribute, int red, int green, int blue);
void clearScreen();
void setColour(int attribute);
int textColour();
void locate(int row, int column);
int cursorRow();
int cursorColumn();
// Each character redraws its whole cell (glyph in the text colour, the rest 0).
void printText(const std::string& text, bool newline);
// The number form: sign or blank, digits, one blank.
void printNumber(double value);
void printNumber(int32_t value);

void drawLine(double x1, double y1, double x2, double y2, int attribute);
void drawBox(double x1, double y1, double x2, double y2, int attribute);
void fillBox(double x1, double y1, double x2, double y2, int attribute);
void plot(double x, double y, int attribute);
int pixelAt(double x, double y);            // -1 off screen
void drawCircle(double x, double y, double radius, int attribute);
void drawArc(double x, double y, double radius, double startAngle, double endAngle, int attribute);
void floodFill(double x, double y, int fill, int border);
Image captureImage(double x1, double y1, double x2, double y2);
void putImage(double x, double y, const Image& image, PutAction action);
