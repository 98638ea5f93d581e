// Watching a replay (see replay_viewer.h): the pace of the clock against real time while
// one plays, and the words that say where it is.
#include "hosts/common/replay_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/host.h"
#include "platform/replay.h"

void ReplayViewer::start(const Replay& replay, const std::string& replayName)
{
    active = true;
    name = replayName;
    // A recording cut short has no end line: it lasts to about its last key.
    replayLength = replay.end ? replay.end->time
                              : replay.keys.empty() ? 0 : replay.keys.back().poll * sliceSeconds;
    lastChange = 0;
    skippingIdle = false;
    endedAt.reset();
}

bool ReplayViewer::watching() const
{
    return active && replayPlaying();
}

bool ReplayViewer::seek(double seconds, double now)
{
    if (!watching())
        return false;
    // A seek from a seek goes on from where that one was going.
    const double from = seekTarget ? *seekTarget : now;
    const double target = std::clamp(from + seconds, 0.0, std::max(replayLength, 0.0));
    seekTarget = target;
    return target < now;
}

double ReplayViewer::clockSpeed(double now, bool fastHeld, bool screenChanged)
{
    if (!watching()) {
        noteEnd(now);
        seekTarget.reset();
        return 1;
    }
    if (seekTarget && now >= *seekTarget)
        seekTarget.reset();
    if (seekTarget)
        return fullSpeed;
    // The first change after an idle stretch ends it at once: it is shown on its time.
    if (screenChanged)
        skippingIdle = false;
    else if (!realLength && now - lastChange > idleSeconds)
        skippingIdle = true;
    if (skippingIdle)
        return fullSpeed;
    return fastHeld ? fastReplaySpeed : 1;
}

void ReplayViewer::noteEnd(double now)
{
    if (active && !endedAt && !replayPlaying())
        endedAt = now;
}

bool ReplayViewer::takesKey(Key key, bool repeat, double now)
{
    if (!active)
        return false;
    noteEnd(now);
    const unsigned bit = 1u << key;
    const bool taken = watching() || now - *endedAt < afterEndSeconds || (repeat && (heldKeys & bit));
    if (taken)
        heldKeys |= bit;
    else
        heldKeys &= ~bit;
    return taken;
}

std::string ReplayViewer::status(double now) const
{
    std::string text = name + " " + clockText(seekTarget ? *seekTarget : now) + " / " + clockText(replayLength);
    if (seekTarget)
        text += ", seeking";
    else if (paused)
        text += ", paused";
    if (realLength)
        text += ", idle at real length";
    return text;
}

std::string clockText(double seconds)
{
    const long whole = std::lround(std::floor(std::max(0.0, seconds)));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}
