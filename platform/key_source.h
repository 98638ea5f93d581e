// Where a poll's key comes from: the host's keyboard, then a second source beside it (the
// computer opponent types through it), asked at every poll with the key the host gave.
// A game across machines decides the key itself, from both or from the other side.
#pragma once
#include <functional>
#include <string>

using KeySource = std::function<std::string(const std::string& hostKey)>;

// An empty source (the default) hands the host's keys on as they are.
void setKeySource(KeySource source);
// The key a poll returns: the host's key as the source passes it on.
std::string sourcedKey(const std::string& hostKey);

// A game across machines decides every poll's key (platform/net_play.h): through the
// keyboard and the source when this side owns the poll, from the other side's log when
// not. Empty (the default): the keyboard and the source alone.
using KeyDecider = std::function<std::string()>;
void setKeyDecider(KeyDecider decider);
// The key of this poll: the decider's, else the host's key as the source passes it on.
std::string polledKey();
