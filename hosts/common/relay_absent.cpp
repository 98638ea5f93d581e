// The relay link in a build without the NATS client (the Windows programs): no command line
// there has --relay, so a network game never asks for the relay; if it did, it is refused.
#include "hosts/common/relay_link.h"

namespace {

bool noRelay(std::string& why)
{
    why = "this program is built without the relay: host with --host, join with an invitation";
    return false;
}

}  // namespace

bool parseRelayUrls(const std::string&, RelayAccess&, std::string& why) { return noRelay(why); }
bool readRelayKey(const std::string&, RelayAccess&, std::string& why) { return noRelay(why); }

std::unique_ptr<RelayLink> RelayLink::host(const RelayAccess&, const RelayLimits&, std::string& why)
{
    noRelay(why);
    return nullptr;
}

std::unique_ptr<RelayLink> RelayLink::join(const RelayAccess&, const std::string&, NetSide, double, NetMessage&,
                                           std::string& why)
{
    noRelay(why);
    return nullptr;
}

std::unique_ptr<RelayLink> RelayLink::resume(const RelayAccess&, const std::string&, double, NetMessage&,
                                             std::string& why)
{
    noRelay(why);
    return nullptr;
}

// Never made, so never asked.
std::string RelayLink::invitation() const { return ""; }
bool RelayLink::waitForGuest(const ReplayStart&, double, std::string& why) { return noRelay(why); }
