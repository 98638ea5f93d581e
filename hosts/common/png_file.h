// PNG files: writing screenshots (of every host) and icons, reading golden images.
// Written through zlib alone, so that every build (the Windows one too) needs no other
// library; the files are the same, byte for byte, as the ones libpng's simple writer
// made before (the same chunks, row filters and deflate settings).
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
// The whole file in memory: 0xAARRGGBB pixels as 8-bit RGB, or RGBA when alpha is set.
std::string encodePng(const uint32_t* argb, int width, int height, bool alpha);
// The pieces of a PNG stream (the animated picture's writer uses them too): a number as
// four bytes, most significant first, and a chunk: its length, type, data and CRC.
void pngPut32(std::string& out, uint32_t v);
void pngChunk(std::string& out, const char* type, const char* data, size_t size);
// 0xFFRRGGBB pixels (transparency laid over black); false when the file is missing or
// not a PNG this reader knows (8 bits a sample, grey, RGB or palette, with or without
// alpha, not interlaced).
bool readPng(const std::string& path, std::vector<uint32_t>& rgb, int& width, int& height);
