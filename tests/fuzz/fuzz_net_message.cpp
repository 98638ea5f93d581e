// Fuzzes the network message reader twice: as the bytes come (nearly all fail on their
// code) and sealed with the right code, so that the reader behind the code is reached.
// What reads must write back to the same text, and a log fed the keys keeps its rules.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/hmac.h"
#include "platform/net_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string secret = "fuzzing-secret-0123", context = "fuzz";
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string sealed =
        text + "mac " + hexBytes(hmacSha256(secret, context + text).substr(0, netMacBytes)) + "\n";
    NetLog log;
    log.begin({0, std::nullopt, ""}, "1");
    for (const std::string& bytes : {text, sealed}) {
        NetDecode d = decodeNetMessage(bytes, secret, context);
        if (d.message.has_value() == !d.error.empty())
            std::abort();
        if (!d.message)
            continue;
        if (encodeNetMessage(*d.message, secret, context) != bytes)
            std::abort();
        if (d.message->kind == NetKind::Keys) {
            const int64_t before = log.horizon();
            const std::string why = log.apply(NetSide::Host, d.message->horizon, d.message->handOver, d.message->keys);
            if (why.empty() ? log.horizon() != d.message->horizon : log.horizon() != before)
                std::abort();
        }
    }
    return 0;
}
