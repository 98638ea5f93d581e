// A match's stream on the relay as the host makes it (the libnats side of relay_match.h's
// settings), for the relay link and the relay's load benchmark alike.
#pragma once
#include <cstdint>

#include <nats/nats.h>

#include "hosts/common/relay_match.h"

// Adds the match's stream (its subjects, replicas, keeping time and limits); the JetStream
// error code in `code` when the relay refuses it.
natsStatus addMatchStream(jsCtx* js, const RelayMatch& match, int64_t keepSeconds, jsErrCode& code);
