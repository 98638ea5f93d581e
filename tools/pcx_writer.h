// Writing the adapter's visible screen as a run-length-encoded 16-colour PCX picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The 640 x 480 screen as a PCX file image: 128-byte header (4 planes of 1 bit, 80 bytes
// per line, the adapter's palette), then each scan line's four plane parts.
std::vector<uint8_t> encodeScreenPcx();
// false when the file cannot be written completely.
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
