// The headless host: virtual time, scripted keys and a tone log.
#include "hosts/headless/headless_host.h"

#include <algorithm>
#include <iostream>

HeadlessHost::HeadlessHost(double timeOfDay) : startTimeOfDay(timeOfDay) {}

void HeadlessHost::setScript(const KeyScript& newScript)
{
    script = newScript;
    nextToken = 0;
    waitUntil = -1;
    scriptDoneAt = script.empty() ? virtualTime : -1;
    keysUntilPoll = 0;
    stopAt = -1;
}

void HeadlessHost::playReplay(const Replay& replay)
{
    setScript({});
    scriptDoneAt = -1;
    keysUntilPoll = replay.keys.empty() ? 0 : replay.keys.back().poll;
    if (replay.end && replay.end->gameEnded) {
        keysUntilPoll = std::max(keysUntilPoll, replay.end->polls);
    } else if (replay.end) {
        keysUntilPoll = INT64_MAX;
        stopAt = replay.end->time;
        stopAtPolls = replay.end->polls;
    }
}

bool HeadlessHost::openScreen()
{
    screenOpen = displayAvailable;
    return screenOpen;
}

void HeadlessHost::closeScreen()
{
    screenOpen = false;
}

// The run ends once the script is used up and the idle time has gone by.
void HeadlessHost::checkStop()
{
    if (scriptDoneAt >= 0 && virtualTime >= scriptDoneAt + idleSeconds)
        throw RunStopped{};
    if (stopAt >= 0 && virtualTime >= stopAt && replayPolls() >= stopAtPolls)
        throw RunStopped{};
}

std::string HeadlessHost::nextKey()
{
    ++polls;
    while (nextToken < script.size()) {
        const KeyToken& token = script[nextToken];
        if (token.kind == KeyToken::Shot || token.kind == KeyToken::State) {
            // Snapshots cost no poll: they show the moment the next poll comes.
            if (token.kind == KeyToken::Shot && onShot)
                onShot(token.file);
            if (token.kind == KeyToken::State && onState)
                onState(token.file);
            ++nextToken;
            continue;
        }
        if (token.kind == KeyToken::Wait) {
            if (waitUntil < 0)
                waitUntil = virtualTime + token.seconds;
            if (virtualTime < waitUntil)
                return "";
            waitUntil = -1;
            ++nextToken;
            continue;
        }
        ++nextToken;
        if (nextToken == script.size())
            scriptDoneAt = virtualTime;
        return token.key;
    }
    if (scriptDoneAt < 0 && polls >= keysUntilPoll)
        scriptDoneAt = virtualTime;
    checkStop();
    return "";
}

double HeadlessHost::readClock()
{
    virtualTime += 10e-6;   // a clock read costs 10 us of the period machine's time
    return virtualTime;
}

void HeadlessHost::sleepUntil(double t)
{
    if (t > virtualTime)
        virtualTime = t;
    checkStop();
}

void HeadlessHost::tone(double start, double frequencyHz, double durationSeconds)
{
    tones.push_back({start, frequencyHz, durationSeconds});
}

void HeadlessHost::textOut(const std::string& text)
{
    textOutput += text;
    if (echoText)
        std::cout << text << std::flush;
}
