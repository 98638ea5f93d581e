// SHA-256, to tell whether a replay is played with the title picture it was recorded with,
// and under the network link's message codes (platform/hmac.h).
#pragma once
#include <string>

// The 32-byte digest of the bytes.
std::string sha256(const std::string& bytes);

// Bytes as lower-case hexadecimal digits.
std::string hexBytes(const std::string& bytes);
// The digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);
