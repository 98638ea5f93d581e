// The native window host: an SDL2 window scaled by whole numbers, the keyboard as DOS key
// strings, the performance counter as clock, PC-speaker tones through an audio callback.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include "hosts/sdl/options.h"
#include "platform/host.h"

// Kept out of this header so that main() need not see SDL (and SDL need not rename it).
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class SdlHost : public Host {
public:
    SdlHost();
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    bool openScreen() override;
    void closeScreen() override;
    void present(const uint32_t* rgb) override;
    std::string nextKey() override;
    double now() override;
    double readClock() override;
    void sleepUntil(double t) override;
    double timeOfDayAtStart() override { return startTimeOfDay; }
    void tone(double start, double frequencyHz, double durationSeconds) override;
    void textOut(const std::string& text) override;
    std::string programDirectory() override;

    // Set before the screen opens, from the command line.
    bool fullScreenAtStart = false;
    ScaleMode scaleMode = ScaleMode::Integer;

private:
    struct ToneSegment {
        int64_t start;        // first sample of the tone
        int64_t end;          // first sample after it
        double frequency;
    };

    // Reads the window's events into the key queue; ends the program when it is closed.
    void pumpEvents();
    void queueKey(const std::string& key);
    void redraw();
    void toggleFullScreen();
    void openAudio();
    void closeAudio();
    static void audioCallback(void* self, uint8_t* stream, int length);
    void renderAudio(int16_t* out, int samples);

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool hasFrame = false;            // the texture holds a frame worth showing again
    std::deque<std::string> keys;

    uint64_t startCounter = 0;
    double counterFrequency = 1;
    double startTimeOfDay = 0;

    // Audio. The device id is SDL's; 0 while no device is open.
    uint32_t audioDevice = 0;
    bool audioTried = false;
    int sampleRate = 44100;
    int64_t leadSamples = 0;          // how far ahead of the output a new tone is placed
    // Shared with the audio thread, under the device lock.
    std::deque<ToneSegment> segments;
    int64_t renderedSamples = 0;      // samples handed to the device so far
    // The game thread's view of the tones queued one after another: host time
    // chainTime is sample chainSample, so a tone that starts where the previous one
    // ended lands on the very sample where it ended.
    double chainTime = 0;
    int64_t chainSample = 0;
    double chainEndTime = -1;         // end of the last tone queued (-1: none yet)
    int64_t chainEndSample = 0;
    // The audio thread's oscillator.
    double phase = 0;                 // 0..1 through the square wave's period
    double gain = 0;                  // envelope, ramps only at silence
    double lastFrequency = 0;
};
