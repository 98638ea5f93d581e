// Loading a picture file whole and decoding its run-length-encoded PCX data straight
// into the adapter's planes.
#pragma once
#include <cstdint>
#include <string>

constexpr long loadBlockSize = 32767;
constexpr long loadBlocks = 4;

// Size in bytes of the file at path; -1 for an empty name or no such file.
int32_t getFileSize(const std::string& path);
// Reads up to four blocks of 32,767 bytes into buffer (of bufferBytes bytes; never
// past its end) and tells how many bytes came. -1 when the file could be opened,
// 0 otherwise.
int16_t loadWholeFile(const std::string& path, uint8_t* buffer, long bufferBytes,
                      long& loadedBytes);
// Decodes the picture in buffer (the loaded bytes, of which loadedBytes are valid)
// onto display memory, page n starting n x 32,768 bytes into each plane.
void drawPcxPicture(const uint8_t* buffer, long loadedBytes, int16_t page);
