// The keyboard: a poll ends one machine slice and takes the key waiting (the replay in
// progress may hand out its own instead, or note this one); the keyboard buffer.
#include "platform/keyboard.h"

#include "platform/host.h"
#include "platform/pace.h"
#include "platform/replay.h"

std::string pollKey()
{
    endSlice();
    return replayPoll(host().nextKey());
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
