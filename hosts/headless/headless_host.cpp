// The headless host: scripted keys and a tone log, on the platform's virtual clock alone.
#include "hosts/headless/headless_host.h"

#include <iostream>

HeadlessHost::HeadlessHost(double timeOfDay) : startTimeOfDay(timeOfDay) {}

void HeadlessHost::setScript(const KeyScript& newScript)
{
    player.start(newScript);
    scriptDoneAt = newScript.empty() ? virtualTime : -1;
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
    if (player.finished() && scriptDoneAt < 0)
        scriptDoneAt = virtualTime;
    checkStop();
    return "";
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
