// PNG files: writing screenshots (of both the headless program and the window) and icons,
// reading golden images.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

bool writePng(const std::string& path, const uint32_t* rgb, int width, int height);
// Writes a PNG only where no file of that name is yet, created exclusively so that
// two savers can never overwrite one another. Exists: there was a file already.
enum class PngCreation { Written, Exists, Failed };
PngCreation writeNewPng(const std::string& path, const uint32_t* rgb, int width, int height);
// 0xAARRGGBB pixels, alpha kept (the desktop icons).
bool writePngWithAlpha(const std::string& path, const uint32_t* argb, int width, int height);
// 0xAARRGGBB pixels; false when the file is missing or not a PNG.
bool readPng(const std::string& path, std::vector<uint32_t>& rgb, int& width, int& height);
