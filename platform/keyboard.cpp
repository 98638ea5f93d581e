// The keyboard: a poll ends one machine slice and takes the key waiting (the computer
// opponent may type instead, the replay in progress hand out its own key or note this
// one, a network game take the key from the other machine; a trial run's polls take no
// time); the keyboard buffer.
#include "platform/keyboard.h"

#include "platform/host.h"
#include "platform/key_source.h"
#include "platform/pace.h"
#include "platform/program.h"
#include "platform/replay.h"
#include "platform/trial.h"

std::string pollKey()
{
    if (inTrial()) return trialPoll();
    if (const int status = programEndRequested())
        endProgram(status);
    endSlice();
    return replayPoll(polledKey(), host().virtualTime);
}

void KeyBuffer::type(const std::string& key)
{
    if (!key.empty() && keys.size() < capacity)
        keys.push_back(key);
}

std::string KeyBuffer::take()
{
    if (keys.empty())
        return "";
    std::string key = keys.front();
    keys.pop_front();
    return key;
}
