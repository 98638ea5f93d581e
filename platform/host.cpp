// The host the platform services run on, set once by the program's main.
#include "platform/host.h"

#include <stdexcept>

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
