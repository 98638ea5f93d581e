// The native window host (see sdl_host.h): window and letterbox, keys, clock and
// sleeping, and the PC speaker as a square wave rendered in SDL's audio callback.
#define SDL_MAIN_HANDLED
#include "hosts/sdl/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "hosts/sdl/key_translation.h"
#include "platform/program.h"
#include "platform/vga_adapter.h"

namespace {

constexpr const char* windowTitle = "Kessomar II";
constexpr double toneLeadSeconds = 0.020;   // a fresh tone starts this far ahead of the output
constexpr double fadeSeconds = 0.0015;      // ramp where the speaker falls silent or starts
constexpr double toneAmplitude = 0.12;      // of full scale: the speaker was never loud
constexpr int audioBufferSamples = 512;
constexpr double longWaitSeconds = 0.012;   // longer waits read events as they go
// The PC's keyboard buffer held 15 keys; a key held down while the game is busy
// fills it and no more.
constexpr size_t keyBufferSize = 15;

double localTimeOfDay()
{
    auto nowPoint = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(nowPoint);
    double fraction = std::chrono::duration<double>(
                          nowPoint - std::chrono::system_clock::from_time_t(seconds))
                          .count();
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

// The largest whole-number scale of 640 x 480 that fits, centred with black borders;
// a window smaller than 640 x 480 gets the frame shrunk with its aspect kept.
SDL_Rect letterbox(int width, int height)
{
    int scale = std::min(width / screenWidth, height / screenHeight);
    int w, h;
    if (scale >= 1) {
        w = screenWidth * scale;
        h = screenHeight * scale;
    } else if (width * screenHeight <= height * screenWidth) {
        w = width;
        h = width * screenHeight / screenWidth;
    } else {
        h = height;
        w = height * screenWidth / screenHeight;
    }
    return SDL_Rect{(width - w) / 2, (height - h) / 2, w, h};
}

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

SdlHost::SdlHost()
{
    SDL_SetMainReady();
    startCounter = SDL_GetPerformanceCounter();
    counterFrequency = static_cast<double>(SDL_GetPerformanceFrequency());
    startTimeOfDay = localTimeOfDay();
}

SdlHost::~SdlHost()
{
    closeAudio();
    closeScreen();
    SDL_Quit();
}

bool SdlHost::openScreen()
{
    if (window)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return false;
    // Without a display SDL settles for a driver that shows nothing; the game must then
    // say that it cannot run rather than play to an invisible window.
    if (!videoDriverChosen() && isInvisibleDriver(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }

    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");

    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= 2 * screenWidth &&
        usable.h >= 2 * screenHeight)
        scale = 2;
    window = SDL_CreateWindow(windowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              screenWidth * scale, screenHeight * scale,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                  (fullScreenAtStart ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (window) {
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (!renderer)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, screenWidth, screenHeight);
    if (!texture) {
        closeScreen();
        return false;
    }
    hasFrame = false;
    SDL_StartTextInput();
    redraw();
    openAudio();
    return true;
}

void SdlHost::closeScreen()
{
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    hasFrame = false;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void SdlHost::present(const uint32_t* rgb)
{
    if (!texture)
        return;
    SDL_UpdateTexture(texture, nullptr, rgb, screenWidth * sizeof(uint32_t));
    hasFrame = true;
    redraw();
}

void SdlHost::redraw()
{
    if (!renderer)
        return;
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (hasFrame && width > 0 && height > 0) {
        SDL_Rect target = letterbox(width, height);
        SDL_RenderCopy(renderer, texture, nullptr, &target);
    }
    SDL_RenderPresent(renderer);
}

void SdlHost::toggleFullScreen()
{
    bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw();
}

void SdlHost::queueKey(const std::string& key)
{
    if (!key.empty() && keys.size() < keyBufferSize)
        keys.push_back(key);
}

void SdlHost::pumpEvents()
{
    if (!window)
        return;
    bool closed = false;
    bool exposed = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            closed = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                closed = true;
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                exposed = true;
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = event.key.keysym;
            bool enter = k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER;
            if (enter && (k.mod & KMOD_ALT)) {
                if (!event.key.repeat)
                    toggleFullScreen();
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
    }
    if (exposed)
        redraw();
    // Closing the window is leaving the game, the way Esc and Y leave it.
    if (closed)
        endProgram(0);
}

std::string SdlHost::nextKey()
{
    pumpEvents();
    if (keys.empty())
        return "";
    std::string key = keys.front();
    keys.pop_front();
    return key;
}

double SdlHost::now()
{
    return static_cast<double>(SDL_GetPerformanceCounter() - startCounter) / counterFrequency;
}

// A clock read takes 10 us, as on the period machine's clock chip and on the headless
// host, so that the calibration's passes per tick mean the same on every host.
double SdlHost::readClock()
{
    double start = now();
    double t = start;
    while (t - start < 10e-6)
        t = now();
    return t;
}

void SdlHost::sleepUntil(double t)
{
    // The game waits here 91 times a second at the menu, so a slice is one fine sleep
    // and no spinning; the poll that follows reads the window's events. Long waits
    // sleep in steps so that the window stays alive through them.
    for (;;) {
        double left = t - now();
        if (left <= 0)
            return;
        if (left <= longWaitSeconds) {
            std::this_thread::sleep_for(std::chrono::duration<double>(left));
            continue;
        }
        SDL_Delay(static_cast<Uint32>(longWaitSeconds * 1000));
        pumpEvents();
    }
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

// --- The speaker ---------------------------------------------------------------------

void SdlHost::openAudio()
{
    if (audioTried)
        return;
    audioTried = true;
    // No sound device is no reason to stop: the tones are timed by the clock, so the
    // game goes on silently at the same pace.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = audioBufferSamples;
    want.callback = &SdlHost::audioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    audioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!audioDevice) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // The callback renders a whole buffer at a time: the lead must outlast one buffer,
    // or a tone queued right behind the previous one could arrive after its start.
    int64_t buffer = have.samples ? have.samples : audioBufferSamples;
    leadSamples = std::max<int64_t>(std::llround(toneLeadSeconds * sampleRate),
                                    buffer + sampleRate / 100);
    SDL_PauseAudioDevice(audioDevice, 0);
}

void SdlHost::closeAudio()
{
    if (audioDevice) {
        SDL_CloseAudioDevice(audioDevice);
        audioDevice = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlHost::tone(double start, double frequencyHz, double durationSeconds)
{
    openAudio();
    if (!audioDevice || !(durationSeconds > 0))
        return;
    SDL_LockAudioDevice(audioDevice);
    int64_t output = renderedSamples;
    // A tone that follows the previous one while that one is still to be played keeps
    // the host's timing to the sample (none at all between tones queued back to back).
    // Otherwise the speaker was quiet: the tone starts a little ahead of the output.
    bool follows = chainEndTime >= 0 && start >= chainEndTime - 1e-6 && chainEndSample > output;
    if (!follows) {
        chainTime = start;
        chainSample = output + leadSamples;
    }
    auto sampleAt = [&](double t) {
        return chainSample + static_cast<int64_t>(std::llround((t - chainTime) * sampleRate));
    };
    int64_t first = std::max(sampleAt(start), output);
    int64_t end = sampleAt(start + durationSeconds);
    chainEndTime = start + durationSeconds;
    chainEndSample = end;
    // A tone never overlaps one queued before it: the later one wins.
    while (!segments.empty() && segments.back().start >= first)
        segments.pop_back();
    if (!segments.empty())
        segments.back().end = std::min(segments.back().end, first);
    if (end > first)
        segments.push_back(ToneSegment{first, end, frequencyHz});
    SDL_UnlockAudioDevice(audioDevice);
}

void SdlHost::audioCallback(void* self, uint8_t* stream, int length)
{
    static_cast<SdlHost*>(self)->renderAudio(reinterpret_cast<int16_t*>(stream),
                                             length / static_cast<int>(sizeof(int16_t)));
}

// On the audio thread, with the device locked by SDL.
void SdlHost::renderAudio(int16_t* out, int samples)
{
    const double step = 1.0 / (fadeSeconds * sampleRate);
    const double nyquist = sampleRate / 2.0;
    for (int i = 0; i < samples; ++i) {
        int64_t n = renderedSamples + i;
        while (!segments.empty() && segments.front().end <= n)
            segments.pop_front();
        double target = 0;
        if (!segments.empty() && segments.front().start <= n) {
            double f = segments.front().frequency;
            // Tones the speaker could not make audible here count as silence.
            if (f >= 20 && f < nyquist) {
                lastFrequency = f;
                target = 1;
            }
        }
        // The envelope moves only into and out of silence; from tone to tone the wave
        // just changes its period, without a seam.
        gain = target > gain ? std::min(target, gain + step) : std::max(target, gain - step);
        double value = 0;
        if (gain > 0) {
            value = (phase < 0.5 ? toneAmplitude : -toneAmplitude) * gain;
            phase += lastFrequency / sampleRate;
            phase -= std::floor(phase);
        }
        out[i] = static_cast<int16_t>(std::lround(value * 32767));
    }
    renderedSamples += samples;
}
