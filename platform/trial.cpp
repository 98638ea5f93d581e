// Trial runs on a host of their own: no waiting, no tones, no frames, the real clock
// untouched; what the run changes on the platform is put back when it ends.
#include "platform/trial.h"

#include <memory>
#include <stdexcept>

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/platform_state.h"
#include "platform/random.h"
#include "platform/vga_adapter.h"

namespace {

// Everything passes through at once. The trial's clock starts where the real one stands
// and runs on in this host alone; real time stands still at the trial's start, so the
// pace never sleeps for a trial nor catches up after one.
class TrialHost : public Host {
public:
    explicit TrialHost(Host& real) : real(real), realStart(real.realNow()) { virtualTime = real.virtualTime; }
    bool openScreen() override { return true; }
    void closeScreen() override {}
    bool wantsFrames() override { return false; }
    void present(const uint32_t*, int, int, int, int) override {}
    std::string nextKey() override { return trialKey(); }
    double realNow() override { return realStart; }
    void sleepUntil(double) override {}
    double timeOfDayAtStart() override { return real.timeOfDayAtStart(); }
    void tone(double, double, double) override {}
    void textOut(const std::string&) override {}

    Host& real;

private:
    double realStart;
};

struct Trial {
    TrialHooks hooks;
    std::unique_ptr<TrialHost> host;
    std::unique_ptr<VgaType> display;   // 256 KiB: not on the stack
    TextCursor text;
    uint32_t seed = 0;
    int polls = 0;
};

std::unique_ptr<Trial> trial;

}  // namespace

std::string trialKey()
{
    return extendedKey(Key::F12);
}

void beginTrial(TrialHooks hooks)
{
    if (trial)
        throw std::logic_error("a trial inside a trial");
    trial = std::make_unique<Trial>();
    trial->hooks = std::move(hooks);
    trial->host = std::make_unique<TrialHost>(host());
    trial->display = std::make_unique<VgaType>(vga);
    trial->text = textCursor();
    trial->seed = randomSeed();
    setHost(trial->host.get());
}

void endTrial()
{
    if (!trial)
        return;
    setHost(&trial->host->real);
    vga = *trial->display;
    setTextCursor(trial->text);
    setRandomSeed(trial->seed);
    trial.reset();
}

bool inTrial()
{
    return bool(trial);
}

std::string trialPoll()
{
    ++trial->polls;
    if (trial->hooks.onPoll)
        trial->hooks.onPoll(trial->polls);
    return trial->hooks.key ? trial->hooks.key(trial->polls) : trialKey();
}

void noteTrialRead(double x, double y)
{
    if (trial->hooks.onRead)
        trial->hooks.onRead(x, y);
}
