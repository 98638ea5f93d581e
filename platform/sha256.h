// SHA-256, to tell whether a replay is played with the title picture it was recorded with.
#pragma once
#include <string>

// The digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);
