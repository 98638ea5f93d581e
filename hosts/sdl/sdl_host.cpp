// The native window host (see sdl_host.h): window and scaling, key events, clock and
// sleeping; the speaker is speaker.cpp.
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

#include "hosts/common/frame_scaling.h"
#include "hosts/common/local_time.h"
#include "hosts/sdl/desktop.h"
#include "hosts/sdl/key_translation.h"
#include "platform/files.h"
#include "platform/replay.h"
#include "platform/vga_adapter.h"

namespace {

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
    screenClosed();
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
    screenClosed();
    displayFd = -1;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void SdlHost::present(const uint32_t* rgb, int x, int y, int width, int height)
{
    if (!window)
        return;
    const Shown shown = keepFrame(rgb, x, y, width, height);
    if (shown == Shown::Whole) {
        SDL_ShowWindow(window);
        redraw();
        // The sound device opens paused once the first frame is up, beside the game (it
        // can take a while); the first tone then only has to start it.
        speaker.open();
    } else if (shown == Shown::Part) {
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

void SdlHost::showTitle(const std::string& title)
{
    SDL_SetWindowTitle(window, title.c_str());
}

bool SdlHost::replayKey(const SDL_Event& event)
{
    if (event.type == SDL_TEXTINPUT)
        return textSwallowed() || replayPlaying();   // a Space or an R swallowed comes as text too
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
        return false;
    const SDL_Keysym& k = event.key.keysym;
    const ViewerKey key = k.sym == SDLK_TAB      ? ViewerKey::Tab
                          : k.sym == SDLK_ESCAPE ? ViewerKey::Esc
                          : k.sym == SDLK_SPACE  ? ViewerKey::Space
                          : k.sym == SDLK_r      ? ViewerKey::R
                          : k.sym == SDLK_LEFT   ? ViewerKey::Left
                          : k.sym == SDLK_RIGHT  ? ViewerKey::Right
                                                 : ViewerKey::Other;
    if (event.type == SDL_KEYUP) {
        viewerKeyUp(key);
        return false;
    }
    if (replayPlaying() && windowKeyOf(k.sym, k.mod) != WindowKey::Game) {
        textSwallowed();
        return false;   // full screen, screenshots, scaling and volume as ever
    }
    return viewerKeyDown(key, event.key.repeat, k.mod & (KMOD_CTRL | KMOD_ALT));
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
        const SDL_Keysym& k = event.key.keysym;
        if (const WindowKey key = windowKeyOf(k.sym, k.mod); key != WindowKey::Game) {
            windowKey(key, event.key.repeat);
            break;
        }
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
    if (closed)
        closeRequested();
    leaveIfAsked();
}

void SdlHost::readEvents()
{
    if (eventsMayWait())
        pumpEvents();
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
                if (keyWaiting())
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
            if (closed)
                closeRequested();
            leaveIfAsked();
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

std::string SdlHost::programFolder()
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
