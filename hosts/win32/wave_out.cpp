// The speaker through waveOut (see wave_out.h).
#include "hosts/win32/wave_out.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

namespace {

// Plays a generated wave as 16-bit mono sound from a few buffers, each rendered and written again
// once the device has finished it. Opening queues them all on a paused device and starts the
// renderer thread; a tone goes into the wave and sets the device running, and an idle wave lets it
// pause again. Closing joins the renderer before the device and its buffers go.
constexpr int sampleRate = 44100;
// Four buffers of 512 samples: the device is never more than 46 ms ahead of the game.
constexpr int bufferCount = 4;
constexpr int bufferSamples = 512;

HWAVEOUT deviceOf(void* device)
{
    return static_cast<HWAVEOUT>(device);
}

}  // namespace

bool WaveOut::open()
{
    if (device)
        return true;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = sampleRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = sampleRate * 2;
    // An auto-reset event: a wait that returns clears it, so the renderer sleeps until the next
    // signal.
    bufferDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HWAVEOUT opened = nullptr;
    if (!bufferDone || waveOutOpen(&opened, WAVE_MAPPER, &format, DWORD_PTR(bufferDone), 0, CALLBACK_EVENT) !=
                           MMSYSERR_NOERROR) {
        if (bufferDone)
            CloseHandle(bufferDone);
        bufferDone = nullptr;
        return false;
    }
    device = opened;
    // Paused before anything is queued, so the buffers written below wait for the first tone.
    waveOutPause(opened);
    // The whole queue is rendered ahead of what is heard: the speaker's lead outlasts it.
    wave.configure(sampleRate, bufferCount * bufferSamples / 2);
    samples.assign(bufferCount, std::vector<short>(bufferSamples));
    headers.assign(bufferCount * sizeof(WAVEHDR), 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        WAVEHDR& header = reinterpret_cast<WAVEHDR*>(headers.data())[i];
        header.lpData = reinterpret_cast<LPSTR>(samples[i].data());
        header.dwBufferLength = bufferSamples * sizeof(short);
        waveOutPrepareHeader(opened, &header, sizeof header);
        queue(i);
    }
    // An earlier close leaves this true, so it must be cleared before the new thread reads it.
    stopping = false;
    renderer = std::thread(&WaveOut::run, this);
    return true;
}

void WaveOut::close()
{
    if (!device)
        return;
    // The flag goes first: the renderer waits without a timeout, and the event wakes it to see the
    // flag. After the join no buffer can be queued behind the reset, which hands back those still
    // queued so that they can be unprepared.
    stopping = true;
    SetEvent(bufferDone);
    renderer.join();
    HWAVEOUT opened = deviceOf(device);
    waveOutReset(opened);
    for (size_t i = 0; i < samples.size(); ++i)
        waveOutUnprepareHeader(opened, &reinterpret_cast<WAVEHDR*>(headers.data())[i], sizeof(WAVEHDR));
    waveOutClose(opened);
    CloseHandle(bufferDone);
    device = bufferDone = nullptr;
    running = false;
}

void WaveOut::queue(size_t buffer)
{
    WAVEHDR& header = reinterpret_cast<WAVEHDR*>(headers.data())[buffer];
    {
        std::lock_guard<std::mutex> hold(lock);
        wave.render(samples[buffer].data(), bufferSamples);
    }
    waveOutWrite(deviceOf(device), &header, sizeof header);
}

// Each buffer the device has played is rendered anew and queued again.
void WaveOut::run()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    while (!stopping) {
        WaitForSingleObject(bufferDone, INFINITE);
        // One signal can stand for several finished buffers, so each header's done flag is
        // checked.
        for (size_t i = 0; i < samples.size() && !stopping; ++i)
            if (reinterpret_cast<WAVEHDR*>(headers.data())[i].dwFlags & WHDR_DONE)
                queue(i);
    }
}

void WaveOut::tone(double start, double frequencyHz, double durationSeconds)
{
    // Written this way, the test also turns away a NaN duration.
    if (!device || !(durationSeconds > 0))
        return;
    {
        std::lock_guard<std::mutex> hold(lock);
        wave.tone(start, frequencyHz, durationSeconds);
    }
    if (!running) {
        waveOutRestart(deviceOf(device));
        running = true;
    }
}

void WaveOut::pauseWhenIdle()
{
    if (!running)
        return;
    bool idle;
    {
        std::lock_guard<std::mutex> hold(lock);
        idle = wave.idle();
    }
    if (idle) {
        waveOutPause(deviceOf(device));
        running = false;
    }
}

void WaveOut::setVolume(int volume)
{
    std::lock_guard<std::mutex> hold(lock);
    wave.setVolume(volume);
}
