// Fuzzes the key script reader, with and without comments: a script either reads or
// says why not, and what it reads is keys, bounded waits and file names.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool comments : {false, true}) {
        KeyScriptParse script = parseKeyScript(text, comments);
        if (!script.error.empty() && !script.tokens.empty())
            std::abort();
        for (const KeyToken& t : script.tokens) {
            const bool good = t.kind == KeyToken::Key    ? (t.key.size() == 1 || (t.key.size() == 2 && t.key[0] == 0))
                              : t.kind == KeyToken::Wait ? (t.seconds >= 0 && t.seconds <= longestWait)
                                                         : !t.file.empty();
            if (!good)
                std::abort();
        }
    }
    return 0;
}
