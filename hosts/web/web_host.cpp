// The browser host: the C++ side of the page. The page script (page.js) owns the canvas,
// the key queue and the audio; these calls reach it through EM_JS.
#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <cmath>
#include <cstdio>

#include "opponent/opponent.h"
#include "platform/net_play.h"
#include "platform/program.h"
#include "platform/replay.h"
#include "platform/sound.h"
#include "platform/speaker_voice.h"
#include "platform/vga_adapter.h"

namespace {

// Keys come from the page as numbers: a character code 0..255, or 256 + the scan code of
// an extended key; -1 when the queue is empty.
constexpr int extendedBase = 256;
// Once a replay has been watched, the viewer's keys come marked (see page.js): the key
// in the low bits (noKey for none), then a release, a repeat, and 1 + the viewer's key.
constexpr int viewerKeyBase = 4096, repeatBit = 2048, releaseBit = 1024, noKey = 1023;

// The page yields to the browser at least this often even while the game is busy, so
// that it keeps painting and taking keys.
constexpr double longestBusySeconds = 0.05;

enum ReplayCommand { NoCommand, Pause, Back, Forward, RealLength };

}  // namespace

EM_JS(int, webOpenScreen, (), { return kessPage.openScreen() ? 1 : 0; });
EM_JS(void, webCloseScreen, (), { kessPage.closeScreen(); });
EM_JS(void, webPresent, (const uint8_t* rgba, int x, int y, int width, int height), {
    kessPage.present(HEAPU8, rgba, x, y, width, height);
});
EM_JS(int, webNextKey, (), { return kessPage.nextKey(); });
EM_JS(double, webTimeOfDay, (), {
    const d = new Date();
    return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() + d.getMilliseconds() / 1000;
});
EM_JS(double, webAudioRate, (), { return kessPage.audioRate(); });
EM_JS(void, webTone, (double start, double frequency, double sounding, double duration), {
    kessPage.tone(start, frequency, sounding, duration);
});
EM_JS(void, webTextOut, (const char* text, int length), {
    kessPage.textOut(HEAPU8.subarray(text, text + length));
});
EM_JS(void, webGameEnded, (int status), { kessPage.gameEnded(status); });
EM_ASYNC_JS(void, webSleep, (double milliseconds), { await kessPage.sleep(milliseconds); });
EM_JS(void, webWatching, (int on), { kessPage.watching(on !== 0); });
// The replay's commands, one a call: 0 none, then those of ReplayCommand.
EM_JS(int, webReplayCommand, (), { return kessPage.replayCommand(); });
EM_JS(void, webReplayStatus, (const char* text, int paused), {
    kessPage.replayStatus(UTF8ToString(text), paused !== 0);
});
EM_JS(int, webReplayNameLength, (), { return kessPage.replayName.length; });
EM_JS(void, webReplayName, (char* out, int size), { stringToUTF8(kessPage.replayName, out, size); });
EM_JS(int, webFastHeld, (), { return kessPage.fastHeld ? 1 : 0; });
EM_JS(void, webRecordingStarted, (const char* path), { kessPage.recordingStarted(UTF8ToString(path)); });
EM_JS(void, webShowOpponent, (const char* text), { kessPage.showOpponent(UTF8ToString(text)); });

// IDBFS keeps the folder in the browser's IndexedDB; the first sync fills the in-memory
// folder from it. Without storage (a private window that refuses it) the game still runs,
// and the page tells the player that a calibration will not be kept.
EM_ASYNC_JS(int, webLoadSavedFiles, (const char* dir), {
    const path = UTF8ToString(dir);
    try {
        FS.mkdir(path);
        FS.mount(IDBFS, {}, path);
    } catch (e) {
        kessPage.storageFailed(e);
        return 0;
    }
    const error = await new Promise(resolve => FS.syncfs(true, resolve));
    if (error) {
        kessPage.storageFailed(error);
        return 0;
    }
    return 1;
});

// Saves are chained so that two of them never run at once.
EM_JS(void, webStoreSavedFiles, (), {
    kessPage.storeChain = (kessPage.storeChain || Promise.resolve())
        .then(() => new Promise(resolve => FS.syncfs(false, resolve)))
        .then(error => kessPage.filesStored(error));
});

WebHost::WebHost(std::optional<double> timeOfDay)
{
    startMilliseconds = emscripten_get_now();
    startTimeOfDay = timeOfDay ? *timeOfDay : webTimeOfDay();
}

// The page's canvas starts black: the next present hands on its whole rectangle.
bool WebHost::openScreen()
{
    canvasFrame.clear();
    return webOpenScreen() != 0;
}

void WebHost::closeScreen()
{
    canvasFrame.clear();
    webCloseScreen();
}

// The changed rectangle becomes the canvas's RGBA bytes here, in one quick pass; the page
// puts that rectangle on its canvases at once. A rectangle drawn over with the same pixels
// (a slow missile redrawn where it was) is not handed on: every frame the page shows costs
// the browser a pass of its compositor.
void WebHost::present(const uint32_t* rgb, int x, int y, int width, int height)
{
    viewer.frameShown(virtualTime);
    canvasFrame.resize(size_t(screenWidth) * screenHeight);
    bool changed = false;
    for (int row = y; row < y + height; ++row) {
        for (size_t i = size_t(row) * screenWidth + x, end = i + width; i < end; ++i) {
            uint32_t v = rgb[i];
            // WebAssembly is little-endian: the word 0xAABBGGRR is the bytes R, G, B, A.
            uint32_t pixel = 0xFF000000u | (v & 0x00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
            changed = changed || canvasFrame[i] != pixel;
            canvasFrame[i] = pixel;
        }
    }
    // A seek shows nothing on its way; the whole frame once it is there.
    if (!viewer.wantsFrames())
        redrawAfterSeek = true;
    else if (changed)
        webPresent(reinterpret_cast<const uint8_t*>(canvasFrame.data()), x, y, width, height);
}

void WebHost::presentAfterSeek()
{
    if (redrawAfterSeek && viewer.wantsFrames()) {
        redrawAfterSeek = false;
        webPresent(reinterpret_cast<const uint8_t*>(canvasFrame.data()), 0, 0, screenWidth, screenHeight);
    }
}

std::string WebHost::nextKey()
{
    // Left, the run ends at this poll, as a headless run whose time is up.
    if (left)
        endProgram(ExitStopped);
    // A game loop that never waits (the calibration's counting) still lets the page breathe.
    if (realNow() - lastYield > longestBusySeconds)
        yieldToBrowser(0);
    // The page queues every key it is given; the machine's buffer keeps what it can hold.
    for (int code; (code = webNextKey()) >= 0;) {
        if (code >= viewerKeyBase) {
            const auto own = ReplayViewer::Key(code / viewerKeyBase - 1);
            if (code & releaseBit) {
                viewer.keyReleased(own);
                continue;
            }
            // Just after the replay's end a key meant for the viewer is for nobody.
            if (viewer.takesKey(own, code & repeatBit, virtualTime))
                continue;
            if ((code &= noKey) == noKey)
                continue;
        }
        keys.type(code >= extendedBase ? extendedKey(code - extendedBase) : std::string(1, char(code)));
    }
    takeReplayCommands();
    presentAfterSeek();
    // Paused, the game waits inside this poll: its clock stands still, and the frame as
    // it is now is shown.
    while (watching && viewer.isPaused() && viewer.watching()) {
        showFrameNow();
        yieldToBrowser(50);
        takeReplayCommands();
    }
    if (watching && !replayPlaying()) {
        watching = false;
        webWatching(0);
    }
    // Beside the screen, the sides the computer plays: a person's key on its turn would
    // be taken as the computer's.
    if (const std::string who = opponentSummary(); who != shownOpponent) {
        webShowOpponent(who.c_str());
        shownOpponent = who;
    }
    return keys.take(virtualTime);
}

void WebHost::takeReplayCommands()
{
    if (!watching)
        return;
    for (int command; (command = webReplayCommand()) != NoCommand;) {
        if (command == Pause)
            viewer.togglePause();
        else if (command == RealLength)
            viewer.toggleRealLength();
        else if (viewer.seek(command == Back ? -ReplayViewer::seekSeconds : ReplayViewer::seekSeconds, virtualTime)) {
            // Back: the game from its start once more, at full speed to the time sought.
            playAgain = true;
            endProgram(0);
        }
    }
    showReplayStatus();
}

void WebHost::showReplayStatus()
{
    const std::string status = viewer.status(virtualTime);
    if (status != shownStatus) {
        webReplayStatus(status.c_str(), viewer.isPaused() ? 1 : 0);
        shownStatus = status;
    }
}

double WebHost::realNow()
{
    return (emscripten_get_now() - startMilliseconds) / 1000;
}

void WebHost::yieldToBrowser(double milliseconds)
{
    webSleep(milliseconds);
    lastYield = realNow();
}

// The game's blocking loops stay as they are: asyncify unwinds them here, hands the
// browser its event loop (frames, keys, audio), and winds them back up. A browser timer
// waits whole milliseconds and fires a little late, so a sleep is rounded up: rounded
// down, the last fraction of a millisecond before a frame fell due became a loop reading
// the clock twenty thousand times a second. Coming back a millisecond late leaves the
// clock well within its slice of real time, and the tones are placed on the game's
// clock, not on the moment they are asked for.
void WebHost::sleepUntil(double t)
{
    double seconds = t - realNow();
    if (seconds > 0)
        yieldToBrowser(std::ceil(seconds * 1000));
}

// The level of the speaker's voice for the page's volume control (0 to 100), by the
// window's rule.
extern "C" EMSCRIPTEN_KEEPALIVE double kessSpeakerAmplitude(int volume)
{
    return speakerAmplitude(volume);
}

void WebHost::tone(double start, double frequencyHz, double durationSeconds)
{
    // The page sounds what the platform's rule decides (nothing at full speed: a seek, an
    // idle stretch skipped); its log keeps the game's tone.
    webTone(start, frequencyHz, fullSpeed ? -1 : audibleFrequency(frequencyHz, webAudioRate()), durationSeconds);
}

void WebHost::textOut(const std::string& text)
{
    webTextOut(text.data(), static_cast<int>(text.size()));
}

void WebHost::loadSavedFiles(const std::string& dir)
{
    webLoadSavedFiles(dir.c_str());
}

void WebHost::storeSavedFiles()
{
    webStoreSavedFiles();
}

void WebHost::leaveGame()
{
    left = true;
}

void WebHost::gameEnded(int status)
{
    // A game stopped between frames (a network game stops where the other side did)
    // leaves the screen as it ended.
    showFrameNow();
    webGameEnded(status);
}

void WebHost::recordingStarted(const std::string& path)
{
    webRecordingStarted(path.c_str());
}

void WebHost::note(const std::string& line)
{
    std::fprintf(stderr, "kessomar2: %s\n", line.c_str());
}

void WebHost::watchReplay(const Replay& replay)
{
    std::string name(size_t(webReplayNameLength()) * 4 + 1, '\0');
    webReplayName(name.data(), int(name.size()));
    name.resize(name.find('\0'));
    viewer.start(replay, name.empty() ? "replay" : name);
    watching = true;
    webWatching(1);
    shownStatus.clear();
}

bool WebHost::replayAgain()
{
    const bool again = playAgain;
    playAgain = false;
    return again;
}

// A network game's follower runs its clock faster while it is far behind the owner.
double WebHost::clockSpeed()
{
    if (!watching)
        return netClockSpeed();
    const double speed = viewer.clockSpeed(virtualTime, webFastHeld(), screenChangedSinceShown());
    fullSpeed = speed >= ReplayViewer::fullSpeed;
    // The words on the page change once a second, or on a command.
    showReplayStatus();
    return speed;
}
