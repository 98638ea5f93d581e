// What both windows do alike (see window_host.h).
#include "hosts/common/window_host.h"

#include <algorithm>
#include <cstdio>

#include "hosts/common/screenshot.h"
#include "hosts/common/window_options.h"
#include "opponent/opponent.h"
#include "platform/clock.h"
#include "platform/net_play.h"
#include "platform/program.h"
#include "platform/replay.h"
#include "platform/vga_adapter.h"

namespace {

constexpr double flashTitleSeconds = 2;

}  // namespace

void WindowHost::note(const std::string& line)
{
    std::fprintf(stderr, "kessomar2: %s\n", line.c_str());
}

void WindowHost::textOut(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    printed += text;
}

void WindowHost::useChoices(const GameOptions& options, const std::string& folder)
{
    choicesPath = folder.empty() ? "" : folder + "/" + windowChoicesFile;
    choices = choicesPath.empty() ? WindowChoices{} : loadWindowChoices(choicesPath);
    fullScreenAtStart = options.fullScreen;
    setVolume(options.volume ? *options.volume : choices.volume);
    if (options.scaleGiven)
        scaleMode = options.scale;
    else
        scaleMode = scaleModeNamed(choices.scale);
}

void WindowHost::setVolume(int chosen)
{
    volume = clampVolume(chosen);
    setSpeakerVolume(volume);
}

void WindowHost::keepChoices()
{
    if (choicesPath.empty())
        return;
    const std::string failure = saveWindowChoices(choicesPath, choices);
    if (!failure.empty())
        std::fprintf(stderr, "kessomar2: the choice is not kept: %s\n", failure.c_str());
}

void WindowHost::nextScaleMode()
{
    const std::string next = nextScaleName(scaleModeName(scaleMode ? *scaleMode : scaleInUse()));
    scaleMode = scaleModeNamed(next);
    redraw();
    flashTitle("scale " + next);
    choices.scale = next;
    keepChoices();
}

void WindowHost::stepVolume(int direction)
{
    setVolume(steppedVolume(volume, direction));
    flashTitle("volume " + std::to_string(volume));
    choices.volume = volume;
    keepChoices();
}

void WindowHost::windowKey(WindowKey key, bool repeated)
{
    switch (key) {
    case WindowKey::Game:
        break;
    case WindowKey::FullScreen:
        if (!repeated)
            toggleFullScreen();
        break;
    case WindowKey::Screenshot:
        if (!repeated)
            saveScreenshot();
        break;
    case WindowKey::NextScale:
        if (!repeated)
            nextScaleMode();
        break;
    case WindowKey::Softer:
    case WindowKey::Louder:
        stepVolume(key == WindowKey::Louder ? 1 : -1);
        break;
    }
}

namespace {

// The keys the replay viewer reads (with no Ctrl or Alt: those are the window's).
std::optional<ReplayViewer::Key> replayViewerKey(ViewerKey key, bool withCtrlOrAlt)
{
    if (withCtrlOrAlt)
        return std::nullopt;
    switch (key) {
    case ViewerKey::Space: return ReplayViewer::PauseKey;
    case ViewerKey::Left: return ReplayViewer::BackKey;
    case ViewerKey::Right: return ReplayViewer::ForwardKey;
    case ViewerKey::R: return ReplayViewer::RealLengthKey;
    case ViewerKey::Tab: return ReplayViewer::FastKey;
    default: return std::nullopt;
    }
}

}  // namespace

bool WindowHost::viewerKeyDown(ViewerKey key, bool repeated, bool withCtrlOrAlt)
{
    swallowText = false;
    const std::optional<ReplayViewer::Key> own = replayViewerKey(key, withCtrlOrAlt);
    if (!replayPlaying()) {
        if (!own || !viewer.takesKey(*own, repeated, virtualTime))
            return false;
        swallowText = true;   // the viewer's key just after the end: for nobody
        return true;
    }
    if (own)
        viewer.takesKey(*own, repeated, virtualTime);
    switch (key) {
    case ViewerKey::Tab:
        fastReplay = true;
        break;
    case ViewerKey::Esc:
        stoppedByPlayer = true;
        leaveAsked = true;
        break;
    case ViewerKey::Space:
        if (!repeated)
            viewer.togglePause();
        break;
    case ViewerKey::R:
        if (!repeated)
            viewer.toggleRealLength();
        break;
    case ViewerKey::Left:
    case ViewerKey::Right:
        if (viewer.seek(key == ViewerKey::Left ? -ReplayViewer::seekSeconds : ReplayViewer::seekSeconds, virtualTime)) {
            // Back: the game from its start once more, at full speed to the time sought.
            playAgain = true;
            leaveAsked = true;
        }
        break;
    case ViewerKey::Other:
        break;
    }
    updateTitle();
    return true;
}

void WindowHost::viewerKeyUp(ViewerKey key)
{
    if (key == ViewerKey::Tab)
        fastReplay = false;
    if (const std::optional<ReplayViewer::Key> own = replayViewerKey(key, false))
        viewer.keyReleased(*own);
}

bool WindowHost::textSwallowed()
{
    const bool swallowed = swallowText;
    swallowText = false;
    return swallowed;
}

void WindowHost::closeRequested()
{
    // Closing the window is leaving the game, the way Esc and Y leave it.
    stoppedByPlayer = true;
    leaveAsked = true;
}

void WindowHost::leaveIfAsked()
{
    if (leaveAsked) {
        leaveAsked = false;
        endProgram(0);
    }
}

void WindowHost::watchReplay(const Replay& replay)
{
    viewer.start(replay, replayName);
}

bool WindowHost::replayAgain()
{
    const bool again = playAgain;
    playAgain = false;
    return again;
}

double WindowHost::clockSpeed()
{
    const double speed = viewer.clockSpeed(virtualTime, fastReplay, screenChangedSinceShown());
    fullSpeed = speed >= ReplayViewer::fullSpeed;
    // A network game's follower far behind the log catches up at a faster clock.
    return speed * netClockSpeed();
}

double WindowHost::longestPollGap()
{
    return 2 * sliceSeconds;
}

void WindowHost::tone(double start, double frequencyHz, double durationSeconds)
{
    // At full speed (a seek, an idle stretch skipped) the tones go by unheard.
    if (!fullSpeed)
        sound(start, frequencyHz, durationSeconds);
}

WindowHost::Shown WindowHost::keepFrame(const uint32_t* rgb, int x, int y, int width, int height)
{
    viewer.frameShown(virtualTime);
    // rgb is always the whole frame: a window opened anew takes all of it.
    const bool first = frame.empty();
    if (first) {
        frame.resize(size_t(screenWidth) * screenHeight);
        x = y = 0;
        width = screenWidth;
        height = screenHeight;
    }
    // A rectangle drawn over with the same pixels (a slow missile redrawn where it was)
    // goes no further: pushing it costs the display as much as a real change.
    bool changed = first;
    for (int row = y; row < y + height; ++row) {
        const uint32_t* from = rgb + size_t(row) * screenWidth + x;
        auto to = frame.begin() + ptrdiff_t(row) * screenWidth + x;
        changed = changed || !std::equal(from, from + width, to);
        std::copy(from, from + width, to);
    }
    if (first)
        return Shown::Whole;
    if (!changed)
        return Shown::Nothing;
    if (!viewer.wantsFrames()) {
        redrawAfterSeek = true;
        return Shown::Nothing;
    }
    return Shown::Part;
}

void WindowHost::screenClosed()
{
    frame.clear();
    titleUntil = -1;
    shownTitle = windowTitle;
}

void WindowHost::saveScreenshot()
{
    if (frame.empty())
        return;
    const std::string name = saveNumberedScreenshot(frame.data(), lastShotNumber);
    flashTitle(name.empty() ? "no screenshot could be saved" : "saved " + name);
}

void WindowHost::flashTitle(const std::string& message)
{
    if (!hasWindow())
        return;
    const std::string title = std::string(windowTitle) + ": " + message;
    showTitle(title);
    shownTitle = title;
    titleUntil = realNow() + flashTitleSeconds;
}

void WindowHost::restoreTitle()
{
    if (titleUntil >= 0 && realNow() >= titleUntil) {
        titleUntil = -1;
        shownTitle.clear();
    }
    updateTitle();
}

// The replay's name, place and length while one plays; else the game's name and the
// sides the computer plays (a person's key on its turn would be taken as the computer's).
void WindowHost::updateTitle()
{
    if (!hasWindow() || titleUntil >= 0)
        return;
    const std::string who = opponentSummary();
    std::string title = viewer.watching() ? std::string(windowTitle) + ": " + viewer.status(virtualTime)
                        : who.empty()     ? windowTitle
                                          : std::string(windowTitle) + " - " + who;
    if (!networkLine.empty() && !viewer.watching())
        title += " (" + networkLine + ")";
    if (title != shownTitle) {
        showTitle(title);
        shownTitle = title;
    }
}

void WindowHost::showNetworkLine(const std::string& line)
{
    networkLine = line;
    updateTitle();
}

std::string WindowHost::nextKey()
{
    pauseSpeakerWhenIdle();
    restoreTitle();
    readEvents();
    if (redrawAfterSeek && viewer.wantsFrames()) {
        redrawAfterSeek = false;
        redraw();
    }
    // Paused, the game waits inside this poll: its clock stands still, and the frame
    // as it is now is shown.
    while (viewer.isPaused() && viewer.watching()) {
        showFrameNow();
        sleepUntil(realNow() + 0.05);
        restoreTitle();
    }
    return keys.take(virtualTime);
}
