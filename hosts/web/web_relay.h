// The page's games through the relay: which page addresses go there, and the host's invite
// code shown on the page (the link itself is hosts/common/relay_link.h's, in web_relay.cpp).
#pragma once
#include <string>

#include "hosts/common/command_line.h"

// ?host=relay hosts a match on the site's relay; ?join= and ?watch= of relay#CODE (or of
// the code alone) take a match's invite code. Sets the network game's options for the
// relay, leaves a direct invitation as it is. "" or why the address does not serve.
std::string relayPlan(const std::string& hostParameter, NetOptions& net);
// The host's invite code and the page's address that joins with it, shown on the page.
void showRelayInvitation(const std::string& code);
