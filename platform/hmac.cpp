// HMAC over the platform's SHA-256: H((K ^ opad) || H((K ^ ipad) || message)), with a key
// longer than a block hashed first.
#include "platform/hmac.h"


namespace {
// SHA-256 works on 64-byte blocks, and HMAC pads its key to exactly one of them.
constexpr size_t blockSize = 64;
}

std::string hmacSha256(const std::string& key, const std::string& message)
{
    // A key of 64 bytes is used as it stands, one of 65 is replaced by its digest.
    std::string k = key.size() > blockSize ? sha256(key) : key;
    // Only ever lengthens k, so the loop can read all 64 bytes of it.
    k.resize(blockSize, '\0');
    std::string inner(blockSize, '\0'), outer(blockSize, '\0');
    for (size_t i = 0; i < blockSize; ++i) {
        inner[i] = char(k[i] ^ 0x36);
        outer[i] = char(k[i] ^ 0x5c);
    }
    return sha256(outer + sha256(inner + message));
}

bool fromHex(const std::string& hex, std::string& bytes)
{
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0)
        return false;
    // Cleared only once the length is even: after a failure bytes holds either its old contents or
    // the pairs read so far, so use it only on true.
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "a7" gives 10 * 16 + 7 = 167.
        bytes += char(high * 16 + low);
    }
    return true;
}

bool sameBytes(const std::string& a, const std::string& b)
{
    // The loop below indexes b by the size of a, so it needs equal lengths.
    if (a.size() != b.size())
        return false;
    // Gathers every differing bit without leaving the loop early, which keeps the time independent
    // of the contents.
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= (unsigned char)(a[i] ^ b[i]);
    return difference == 0;
}
