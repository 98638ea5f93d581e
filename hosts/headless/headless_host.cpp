// The headless host: scripted keys and a tone log, on the platform's virtual clock alone.
#include "hosts/headless/headless_host.h"

#include <algorithm>
#include <iostream>

#include "platform/program.h"

HeadlessHost::HeadlessHost(double timeOfDay) : startTimeOfDay(timeOfDay) {}

void HeadlessHost::setScript(const KeyScript& newScript)
{
    player.start(newScript);
    scriptDoneAt = newScript.empty() ? virtualTime : -1;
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
    while (const KeyToken* token = player.next(virtualTime)) {
        // Snapshots cost no poll: they show the moment the next poll comes.
        if (token->kind == KeyToken::Shot || token->kind == KeyToken::State) {
            auto& action = token->kind == KeyToken::Shot ? onShot : onState;
            if (action)
                action(token->file);
            continue;
        }
        if (player.finished())
            scriptDoneAt = virtualTime;
        return token->key;
    }
    if (player.finished() && scriptDoneAt < 0 && polls >= keysUntilPoll) {
        scriptDoneAt = virtualTime;
        // The replay's last key (or its last poll) is this very poll: the idle time starts
        // here, as after a script's last key, and the poll is made, as it was recorded.
        if (keysUntilPoll > 0 && polls == keysUntilPoll)
            return "";
    }
    checkStop();
    return "";
}

int HeadlessHost::runGame(void (*program)())
{
    stopped = false;
    try {
        return runProgram(*this, program) == 0 ? ExitEnded : ExitFailed;
    } catch (const RunStopped&) {
        stopped = true;
        return ExitStopped;
    }
}

void HeadlessHost::tone(double start, double frequencyHz, double durationSeconds)
{
    if (keepTones)
        tones.push_back({start, frequencyHz, durationSeconds});
}

void HeadlessHost::textOut(const std::string& text)
{
    textOutput += text;
    if (echoText)
        std::cout << text << std::flush;
}
