// The host the platform services run on, set once by the program's main.
#include "platform/host.h"

#include <stdexcept>

#include "platform/replay.h"
#include "platform/vga_adapter.h"

namespace {
Host* currentHost = nullptr;
}

void setHost(Host* h)
{
    currentHost = h;
    // Without a host (tests of the adapter alone) the changes are kept.
    vgaKeepChanges(!h || h->wantsFrames());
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
