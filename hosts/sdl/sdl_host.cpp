// The native window host (see sdl_host.h): window and scaling, keys and screenshots, clock
// and sleeping; the speaker is speaker.cpp.
#define SDL_MAIN_HANDLED
#include "hosts/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
#define KESS_DISPLAY_FD 1
#include <poll.h>
#include <time.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "hosts/common/local_time.h"
#include "hosts/common/screenshot.h"
#include "hosts/sdl/desktop.h"
#include "hosts/sdl/frame_scaling.h"
#include "hosts/sdl/key_translation.h"
#include "opponent/opponent.h"
#include "platform/files.h"
#include "platform/net_play.h"
#include "platform/program.h"
#include "platform/replay.h"
#include "platform/vga_adapter.h"

namespace {

constexpr const char* windowTitle = "Kessomar II";
constexpr double flashTitleSeconds = 2;

// The player chose a video driver himself: then even the invisible ones count.
bool videoDriverChosen()
{
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    return chosen && *chosen;
}

bool isInvisibleDriver(const char* driver)
{
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// The keys the replay viewer reads (with no Ctrl or Alt: those are the window's).
std::optional<ReplayViewer::Key> viewerKeyOf(const SDL_Keysym& k)
{
    if (k.mod & (KMOD_CTRL | KMOD_ALT))
        return std::nullopt;
    switch (k.sym) {
    case SDLK_SPACE: return ReplayViewer::PauseKey;
    case SDLK_LEFT: return ReplayViewer::BackKey;
    case SDLK_RIGHT: return ReplayViewer::ForwardKey;
    case SDLK_r: return ReplayViewer::RealLengthKey;
    case SDLK_TAB: return ReplayViewer::FastKey;
    default: return std::nullopt;
    }
}

}  // namespace

SdlHost::SdlHost(std::optional<double> timeOfDay)
{
    SDL_SetMainReady();
    startCounter = SDL_GetPerformanceCounter();
    counterFrequency = static_cast<double>(SDL_GetPerformanceFrequency());
    startTimeOfDay = timeOfDay ? *timeOfDay : localTimeOfDay();
}

SdlHost::~SdlHost()
{
    speaker.close();
    closeScreen();
    SDL_Quit();
}

bool SdlHost::openScreen()
{
    if (window)
        return true;
    const bool busHeldBack = holdBackBusLaunch();
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    releaseBusLaunch(busHeldBack);
    if (!started)
        return false;
    // Without a display SDL settles for a driver that shows nothing; the game must then
    // say that it cannot run rather than play to an invisible window.
    if (!videoDriverChosen() && isInvisibleDriver(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }

    // The frame goes into the window's own pixels (shared memory on X11): no GL stack to
    // load, and a present pushes only the rectangle that changed.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");

    // The first window: the largest whole-number scale that leaves a tenth of the desktop
    // around it. It is shown with its first frame (present), never empty.
    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        scale = std::max(1, std::min(usable.w * 9 / 10 / screenWidth, usable.h * 9 / 10 / screenHeight));
    window = SDL_CreateWindow(windowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              screenWidth * scale, screenHeight * scale,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                  (fullScreenAtStart ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!window || !SDL_GetWindowSurface(window)) {
        closeScreen();
        return false;
    }
    // Smaller, the picture would lose the pixel rows that make its text readable.
    SDL_SetWindowMinimumSize(window, screenWidth, screenHeight);
    giveWindowIcon(window);
    frame.clear();
#ifdef KESS_DISPLAY_FD
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        displayFd = ConnectionNumber(info.info.x11.display);
#endif
    SDL_StartTextInput();
    return true;
}

void SdlHost::closeScreen()
{
    if (window)
        SDL_DestroyWindow(window);
    window = nullptr;
    titleUntil = -1;
    shownTitle = windowTitle;
    displayFd = -1;
    frame.clear();
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void SdlHost::present(const uint32_t* rgb, int x, int y, int width, int height)
{
    if (!window)
        return;
    viewer.frameShown(virtualTime);
    // rgb is always the whole frame: a window opened anew takes all of it.
    bool first = frame.empty();
    frame.resize(size_t(screenWidth) * screenHeight);
    if (first) {
        x = y = 0;
        width = screenWidth;
        height = screenHeight;
    }
    // A rectangle drawn over with the same pixels (a slow missile redrawn where it was)
    // goes no further: pushing it costs the display server as much as a real change.
    bool changed = first;
    for (int row = y; row < y + height; ++row) {
        const uint32_t* from = rgb + size_t(row) * screenWidth + x;
        auto to = frame.begin() + ptrdiff_t(row) * screenWidth + x;
        changed = changed || !std::equal(from, from + width, to);
        std::copy(from, from + width, to);
    }
    if (!changed)
        return;
    if (first) {
        SDL_ShowWindow(window);
        redraw();
        // The sound device opens paused once the first frame is up, beside the game (it
        // can take a while); the first tone then only has to start it.
        speaker.open();
    } else if (!viewer.wantsFrames()) {
        redrawAfterSeek = true;   // a seek shows nothing on its way
    } else {
        draw(x, y, width, height, false);
    }
}

void SdlHost::redraw()
{
    draw(0, 0, screenWidth, screenHeight, true);
}

void SdlHost::draw(int x, int y, int width, int height, bool full)
{
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface || surface->w <= 0 || surface->h <= 0)
        return;
    bool fullScreen = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    ScaleMode mode = scaleMode ? *scaleMode : defaultScaleMode(fullScreen, surface->w, surface->h);
    if (surface->w != layoutWidth || surface->h != layoutHeight || mode != layoutMode) {
        layout = layoutFrame(surface->w, surface->h, mode);
        layoutWidth = surface->w;
        layoutHeight = surface->h;
        layoutMode = mode;
    }
    bool direct = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                  surface->format->Gmask == 0xFF00 && surface->format->Bmask == 0xFF;
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    if (full)
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    PixelRect drawn{};
    if (!frame.empty() && direct) {
        drawn = drawScaled(frame.data(), PixelRect{x, y, width, height}, layout,
                           static_cast<uint32_t*>(surface->pixels), surface->pitch / 4);
    } else if (!frame.empty()) {
        // Another pixel format: scale into a buffer of the frame's format, then convert.
        std::vector<uint32_t> scaled(size_t(surface->w) * surface->h);
        drawn = drawScaled(frame.data(), PixelRect{x, y, width, height}, layout,
                           scaled.data(), surface->w);
        uint8_t* target = static_cast<uint8_t*>(surface->pixels) + drawn.y * surface->pitch +
                          drawn.x * surface->format->BytesPerPixel;
        SDL_ConvertPixels(drawn.width, drawn.height, SDL_PIXELFORMAT_ARGB8888,
                          scaled.data() + size_t(drawn.y) * surface->w + drawn.x, surface->w * 4,
                          surface->format->format, target, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    framePushed = true;
    if (full) {
        SDL_UpdateWindowSurface(window);
    } else if (drawn.width > 0 && drawn.height > 0) {
        SDL_Rect rect{drawn.x, drawn.y, drawn.width, drawn.height};
        SDL_UpdateWindowSurfaceRects(window, &rect, 1);
    }
}

void SdlHost::toggleFullScreen()
{
    bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw();
}

void SdlHost::saveScreenshot()
{
    if (frame.empty())
        return;
    const std::string name = saveNumberedScreenshot(frame.data(), lastShotNumber);
    flashTitle(name.empty() ? "no screenshot could be saved" : "saved " + name);
}

void SdlHost::flashTitle(const std::string& message)
{
    if (!window)
        return;
    const std::string title = std::string(windowTitle) + ": " + message;
    SDL_SetWindowTitle(window, title.c_str());
    shownTitle = title;
    titleUntil = realNow() + flashTitleSeconds;
}

void SdlHost::setVolume(int chosen)
{
    volume = clampVolume(chosen);
    speaker.setVolume(volume);
}

void SdlHost::keepChoicesIn(const std::string& path, const WindowChoices& kept)
{
    choicesPath = path;
    choices = kept;
}

void SdlHost::keepChoices()
{
    if (choicesPath.empty())
        return;
    const std::string failure = saveWindowChoices(choicesPath, choices);
    if (!failure.empty())
        std::fprintf(stderr, "kessomar2: the choice is not kept: %s\n", failure.c_str());
}

void SdlHost::nextScaleMode()
{
    const ScaleMode now = scaleMode ? *scaleMode : layoutMode;
    const std::string next = nextScaleName(scaleModeName(now));
    scaleMode = scaleModeNamed(next);
    redraw();
    flashTitle("scale " + next);
    choices.scale = next;
    keepChoices();
}

void SdlHost::stepVolume(int direction)
{
    setVolume(steppedVolume(volume, direction));
    flashTitle("volume " + std::to_string(volume));
    choices.volume = volume;
    keepChoices();
}

bool SdlHost::windowKey(const SDL_Event& event)
{
    if (event.type != SDL_KEYDOWN)
        return false;
    const SDL_Keysym& k = event.key.keysym;
    const WindowKey key = windowKeyOf(k.sym, k.mod);
    // Held down, the volume keys repeat; the others act once a press.
    const bool once = !event.key.repeat;
    switch (key) {
    case WindowKey::Game:
        return false;
    case WindowKey::FullScreen:
        if (once)
            toggleFullScreen();
        break;
    case WindowKey::Screenshot:
        if (once)
            saveScreenshot();
        break;
    case WindowKey::NextScale:
        if (once)
            nextScaleMode();
        break;
    case WindowKey::Softer:
    case WindowKey::Louder:
        stepVolume(key == WindowKey::Louder ? 1 : -1);
        break;
    }
    return true;
}

void SdlHost::restoreTitle()
{
    if (titleUntil >= 0 && realNow() >= titleUntil) {
        titleUntil = -1;
        shownTitle.clear();
    }
    updateTitle();
}

// The replay's name, place and length while one plays; else the game's name and the
// sides the computer plays (a person's key on its turn would be taken as the computer's).
void SdlHost::updateTitle()
{
    if (!window || titleUntil >= 0)
        return;
    const std::string who = opponentSummary();
    std::string title = viewer.watching() ? std::string(windowTitle) + ": " + viewer.status(virtualTime)
                        : who.empty()     ? windowTitle
                                          : std::string(windowTitle) + " - " + who;
    if (!networkLine.empty() && !viewer.watching())
        title += " (" + networkLine + ")";
    if (title != shownTitle) {
        SDL_SetWindowTitle(window, title.c_str());
        shownTitle = title;
    }
}

void SdlHost::watchReplay(const Replay& replay)
{
    viewer.start(replay, replayName);
}

bool SdlHost::replayAgain()
{
    const bool again = playAgain;
    playAgain = false;
    return again;
}

void SdlHost::showNetworkLine(const std::string& line)
{
    networkLine = line;
    updateTitle();
}

void SdlHost::queueKey(const std::string& key)
{
    speaker.wake();
    keys.type(key);
}

bool SdlHost::replayKey(const SDL_Event& event)
{
    const std::optional<ReplayViewer::Key> own = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP
                                                     ? viewerKeyOf(event.key.keysym)
                                                     : std::nullopt;
    if (event.type == SDL_KEYUP) {
        if (event.key.keysym.sym == SDLK_TAB)
            fastReplay = false;
        if (own)
            viewer.keyReleased(*own);
        return false;
    }
    // A Space or an R swallowed comes as text too.
    if (event.type == SDL_TEXTINPUT && swallowText) {
        swallowText = false;
        return true;
    }
    if (event.type == SDL_KEYDOWN)
        swallowText = false;
    if (!replayPlaying()) {
        if (event.type != SDL_KEYDOWN || !own || !viewer.takesKey(*own, event.key.repeat, virtualTime))
            return false;
        swallowText = true;   // the viewer's key just after the end: for nobody
        return true;
    }
    if (event.type != SDL_KEYDOWN && event.type != SDL_TEXTINPUT)
        return false;
    if (event.type == SDL_TEXTINPUT)
        return true;
    const SDL_Keysym& k = event.key.keysym;
    if (windowKeyOf(k.sym, k.mod) != WindowKey::Game)
        return false;   // full screen, screenshots, scaling and volume as ever
    if (own)
        viewer.takesKey(*own, event.key.repeat, virtualTime);
    switch (k.sym) {
    case SDLK_TAB:
        fastReplay = true;
        break;
    case SDLK_ESCAPE:
        stoppedByPlayer = true;
        endProgram(0);
        break;
    case SDLK_SPACE:
        if (!event.key.repeat)
            viewer.togglePause();
        break;
    case SDLK_r:
        if (!event.key.repeat)
            viewer.toggleRealLength();
        break;
    case SDLK_LEFT:
    case SDLK_RIGHT:
        if (viewer.seek(k.sym == SDLK_LEFT ? -ReplayViewer::seekSeconds : ReplayViewer::seekSeconds, virtualTime)) {
            // Back: the game from its start once more, at full speed to the time sought.
            playAgain = true;
            endProgram(0);
        }
        break;
    default:
        break;
    }
    updateTitle();
    return true;
}

double SdlHost::clockSpeed()
{
    // A network game's follower far behind the log catches up at a faster clock.
    const double speed = viewer.clockSpeed(virtualTime, fastReplay, screenChangedSinceShown());
    fullSpeed = speed >= ReplayViewer::fullSpeed;
    return speed * netClockSpeed();
}

bool SdlHost::handleEvent(const SDL_Event& event, bool& exposed)
{
    if (replayKey(event))
        return false;
    switch (event.type) {
    case SDL_QUIT:
        return true;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            return true;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            exposed = true;
        break;
    case SDL_KEYDOWN: {
        if (windowKey(event))
            break;
        const SDL_Keysym& k = event.key.keysym;
        queueKey(translateKeyDown(k.sym, k.scancode, k.mod));
        break;
    }
    case SDL_TEXTINPUT:
        for (const std::string& key : translateText(event.text.text))
            queueKey(key);
        break;
    default:
        break;
    }
    return false;
}

void SdlHost::pumpEvents()
{
    if (!window)
        return;
    bool closed = false;
    bool exposed = false;
    framePushed = false;
    lastPump = realNow();
    SDL_Event event;
    while (SDL_PollEvent(&event))
        closed |= handleEvent(event, exposed);
    if (exposed)
        redraw();
    // Closing the window is leaving the game, the way Esc and Y leave it.
    if (closed) {
        stoppedByPlayer = true;
        endProgram(0);
    }
}

std::string SdlHost::nextKey()
{
    speaker.closeWhenIdle();
    restoreTitle();
    if (eventsMayWait())
        pumpEvents();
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

double SdlHost::realNow()
{
    return static_cast<double>(SDL_GetPerformanceCounter() - startCounter) / counterFrequency;
}

// The game sleeps here about 91 times a second at the menu, so a slice must cost next
// to nothing: on X11 it sleeps on the display connection itself and reads the events
// only when something arrives; elsewhere in SDL_WaitEventTimeout.
void SdlHost::sleepUntil(double t)
{
    restoreTitle();
    for (;;) {
        double left = t - realNow();
        if (left <= 0)
            return;
#ifdef KESS_DISPLAY_FD
        if (displayFd >= 0) {
            pollfd display{displayFd, POLLIN, 0};
            timespec wait{time_t(left), long((left - std::floor(left)) * 1e9)};
            if (ppoll(&display, 1, &wait, nullptr) > 0) {
                pumpEvents();
                if (!keys.empty())
                    return;   // a key ends the sleep: the clock is ahead, not behind
            }
            continue;
        }
#endif
        if (!window || left < 0.001) {
            std::this_thread::sleep_for(std::chrono::duration<double>(left));
            continue;
        }
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(left * 1000))) {
            bool exposed = false;
            bool closed = handleEvent(event, exposed);
            if (exposed)
                redraw();
            if (closed) {
                stoppedByPlayer = true;
                endProgram(0);
            }
        }
    }
}

// Reading the events costs a dozen system calls; a poll skips it while the display
// connection has nothing new. Xlib may hold events it read along with a reply (a present
// waits for one), so the events are read after every present, and at least every 50 ms.
bool SdlHost::eventsMayWait()
{
    // Events that SDL holds already (its own window events among them).
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        return true;
#ifdef KESS_DISPLAY_FD
    if (displayFd >= 0 && !framePushed && realNow() - lastPump < 0.05) {
        pollfd display{displayFd, POLLIN, 0};
        return poll(&display, 1, 0) > 0;
    }
#endif
    return true;
}

void SdlHost::textOut(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string SdlHost::programDirectory()
{
    char* base = SDL_GetBasePath();
    if (!base)
        return "";
    std::string dir = base;
    SDL_free(base);
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
    return dir;
}

void SdlHost::tone(double start, double frequencyHz, double durationSeconds)
{
    // At full speed (a seek, an idle stretch skipped) the tones go by unheard.
    if (!fullSpeed)
        speaker.tone(start, frequencyHz, durationSeconds);
}
