// The PC speaker through waveOut: the square wave of hosts/common/square_wave.cpp, rendered on
// a thread of its own into a few short buffers that the device plays in turn. The device
// pauses while no tone is due, so a silent game costs nothing here.
#pragma once
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/common/square_wave.h"

class WaveOut {
public:
    WaveOut() = default;
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;
    ~WaveOut() { close(); }

    // Opens the default device, paused; false when there is none (the game plays silently).
    bool open();
    void close();
    // A tone from start (on the emulated clock) for duration seconds; starts the device.
    void tone(double start, double frequencyHz, double durationSeconds);
    // Pauses the device once the last tone has played out (the game polls often).
    void pauseWhenIdle();
    // 0 to 100; takes effect with the next buffer, also in a tone that is sounding.
    void setVolume(int volume);

private:
    void run();
    void queue(size_t buffer);

    void* device = nullptr;           // HWAVEOUT
    void* bufferDone = nullptr;       // the event the device sets as a buffer ends
    std::vector<std::vector<short>> samples;
    std::vector<unsigned char> headers;   // one WAVEHDR per buffer
    std::thread renderer;
    std::atomic<bool> stopping{false};
    bool running = false;             // the device is not paused (the game thread's)
    std::mutex lock;                  // the wave, between the game and the renderer
    SquareWave wave;
};
