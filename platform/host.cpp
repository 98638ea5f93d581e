// The host the platform services run on, set once by the program's main.
#include "platform/host.h"

#include <stdexcept>

#include "platform/replay.h"

namespace {
Host* currentHost = nullptr;
}

void setHost(Host* h)
{
    currentHost = h;
}

Host& host()
{
    if (!currentHost)
        throw std::logic_error("no host set");
    return *currentHost;
}

double watchedReplaySpeed(bool fastHeld)
{
    return fastHeld && replayPlaying() ? fastReplaySpeed : 1;
}
