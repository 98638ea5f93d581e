// The key source asked at every poll after the host's keyboard.
#include "platform/key_source.h"

#include "platform/platform_state.h"

namespace {
KeySource source;
}

void resetKeySource()
{
    source = nullptr;
}

void setKeySource(KeySource s)
{
    source = std::move(s);
}

std::string sourcedKey(const std::string& hostKey)
{
    return source ? source(hostKey) : hostKey;
}
