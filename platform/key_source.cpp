// The key source asked at every poll after the host's keyboard.
#include "platform/key_source.h"

#include "platform/host.h"
#include "platform/platform_state.h"

namespace {
KeySource source;
KeyDecider decider;
}

void resetKeySource()
{
    source = nullptr;
    decider = nullptr;
}

void setKeyDecider(KeyDecider d)
{
    decider = std::move(d);
}

std::string polledKey()
{
    return decider ? decider() : sourcedKey(host().nextKey());
}

void setKeySource(KeySource s)
{
    source = std::move(s);
}

std::string sourcedKey(const std::string& hostKey)
{
    return source ? source(hostKey) : hostKey;
}
