// HMAC-SHA256: the message codes that prove a network message came from someone who holds
// the invitation's secret.
#pragma once
#include <string>
#include "platform/sha256.h"

// The 32-byte code of the message under the key.
std::string hmacSha256(const std::string& key, const std::string& message);
// Lower-case hexadecimal digits back to bytes (false for anything else).
bool fromHex(const std::string& hex, std::string& bytes);
// Compares two strings in a time that does not depend on where they differ.
bool sameBytes(const std::string& a, const std::string& b);
