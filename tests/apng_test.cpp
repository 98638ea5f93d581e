// The animated picture of a run: its chunks, frames and delays read back with a strict
// decoder of our own and with ffmpeg, every frame the screen the run presented, the
// first the menu, the last the screen the run ended on.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "hosts/headless/apng_file.h"
#include "hosts/headless/state_dump.h"
#include "platform/files.h"
#include "shell/start_up.h"
#include "tests/apng_check.h"
#include "tests/test_support.h"

namespace {

std::vector<uint32_t> screenRgb()
{
    std::vector<uint32_t> rgb(640 * 480);
    vgaToRgb(rgb.data());
    return rgb;
}

// The frames ffmpeg decodes from the file, each a whole screen as 0xFFRRGGBB; false
// when ffmpeg is not installed or fails.
bool ffmpegFrames(const std::string& png, const std::string& raw, std::vector<std::vector<uint32_t>>& frames)
{
    // Passthrough: every frame of the file once, whatever its delay.
    const std::string command = "ffmpeg -nostdin -v error -i '" + png +
                                "' -f rawvideo -pix_fmt rgb24 -fps_mode passthrough -enc_time_base -1 -y '" +
                                raw + "' 2>&1";
    if (std::system("command -v ffmpeg >/dev/null") != 0 || std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frameBytes = size_t(640) * 480 * 3;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        std::vector<uint32_t> screen(640 * 480);
        for (size_t i = 0; i < screen.size(); ++i)
            screen[i] = 0xFF000000u | uint32_t(uint8_t(bytes[at + 3 * i])) << 16 |
                        uint32_t(uint8_t(bytes[at + 3 * i + 1])) << 8 | uint8_t(bytes[at + 3 * i + 2]);
        frames.push_back(std::move(screen));
    }
    return bytes.size() % frameBytes == 0;
}

}  // namespace

class AnimatedPicture : public GameTest {
protected:
    HeadlessOptions run(const std::string& keys)
    {
        HeadlessOptions options;
        options.dataDir = KESS_DATA_DIR;
        options.dir = dir.path;
        options.timeOfDay = 15 * 3600 + 0.3;
        options.keys = keys;
        options.idle = 0.5;
        return options;
    }
    std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    TempDir dir;
};

// Thirty seconds of shots that fly, hit planets and blow up.
const char* const thirtySeconds = "wait:0.5 Enter wait:1 V 3 0 Enter Space wait:7 V 4 5 Enter Space wait:7 "
                                  "A 3 0 Enter V 3 0 Enter Space wait:7 A - 2 0 Enter Space wait:7";

TEST_F(AnimatedPicture, FramesFromTheMenuToTheLastScreen)
{
    runHeadless(run(""));
    const std::vector<uint32_t> menu = screenRgb();

    HeadlessOptions options = run(thirtySeconds);
    const HeadlessResult plain = runHeadless(options);
    const std::vector<uint32_t> lastScreen = screenRgb();
    const std::string lastState = stateJson(plain.virtualTime);

    options.apngFile = dir.file("clip.png");
    const HeadlessResult animated = runHeadless(options);
    ASSERT_EQ(animated.error, "");
    // Taking frames changes nothing of the game.
    EXPECT_TRUE(screenRgb() == lastScreen);
    EXPECT_EQ(stateJson(animated.virtualTime), lastState);
    EXPECT_GT(plain.virtualTime, 30);

    const std::string png = read(options.apngFile);
    Decoded d = decodeApng(png);
    ASSERT_EQ(d.error, "");
    EXPECT_TRUE(d.screens.front() == menu);
    EXPECT_TRUE(d.screens.back() == lastScreen);
    // Only frames that changed, at most one a display refresh.
    EXPECT_GT(d.screens.size(), 100u);
    EXPECT_LE(d.screens.size(), size_t(plain.virtualTime * 60) + 2);
    for (size_t i = 1; i < d.screens.size(); ++i)
        ASSERT_FALSE(d.screens[i] == d.screens[i - 1]) << "frame " << i;
    double total = 0;
    for (double delay : d.delays)
        total += delay;
    EXPECT_NEAR(total, plain.virtualTime, 0.02);
    EXPECT_LT(png.size(), 1000000u);
    std::printf("a %.0f s clip: %zu frames, %zu bytes\n", plain.virtualTime, d.screens.size(), png.size());
}

TEST_F(AnimatedPicture, FromAndToCutTheClip)
{
    HeadlessOptions options = run(thirtySeconds);
    options.apngFile = dir.file("part.png");
    options.apngFrom = 9;
    options.apngTo = 12;
    ASSERT_EQ(runHeadless(options).error, "");
    Decoded d = decodeApng(read(options.apngFile));
    ASSERT_EQ(d.error, "");
    double total = 0;
    for (double delay : d.delays)
        total += delay;
    // Every frame but the last holds until the next; the last to --to, or a second.
    EXPECT_GE(total, 3.0 - 0.002);
    EXPECT_LT(total - d.delays.back(), 3.0);

    // The screen at --from opens the clip: the frame the whole clip shows at that moment.
    HeadlessOptions whole = run(thirtySeconds);
    whole.apngFile = dir.file("whole.png");
    runHeadless(whole);
    Decoded all = decodeApng(read(whole.apngFile));
    ASSERT_EQ(all.error, "");
    double t = 0;
    size_t shownAtFrom = 0;
    for (size_t i = 0; i < all.delays.size() && t + 1e-9 <= 9; t += all.delays[i], ++i)
        shownAtFrom = i;
    EXPECT_TRUE(d.screens.front() == all.screens[shownAtFrom]);

    options.apngFrom = 100;
    options.apngTo = 200;
    EXPECT_NE(runHeadless(options).error.find("no frame"), std::string::npos);
}

// The run of thirtySeconds in this process as kessomar2-headless makes it (the presents
// before from without pixels), its presents between from and to kept as shown (and the
// last one before from), the same handed to the recorder.
struct RecordedRun {
    std::vector<Shown> presents;
    Shown end;
    std::string error;
};

RecordedRun recordRun(const std::string& dir, const std::string& png, double from, double to)
{
    RecordedRun run;
    HeadlessHost host(15 * 3600 + 0.3);
    host.echoText = false;
    host.setIdle(0.5);
    host.setScript(parseKeyScript(thirtySeconds).tokens);
    host.pixelsFrom = from;
    ApngRecorder recorder(from, to);
    // Before from a present has no pixels: its frame is what display memory holds then.
    double lastBeforeFrom = -1;
    auto memory = std::make_unique<VgaType>();
    auto keepLastBeforeFrom = [&] {
        if (lastBeforeFrom < 0)
            return;
        std::vector<uint32_t> shown(640 * 480);
        vgaToRgb(*memory, shown.data(), VgaArea{0, 0, bytesPerRow, screenHeight});
        run.presents.push_back({lastBeforeFrom, shown});
        lastBeforeFrom = -1;
    };
    host.onFrame = [&](double time, const uint32_t* rgb, int x, int y, int width, int height) {
        recorder.frame(time, rgb, x, y, width, height);
        if (time < from) {
            ASSERT_EQ(rgb, nullptr);
            *memory = vga;
            lastBeforeFrom = time;
            return;
        }
        keepLastBeforeFrom();
        if (time <= to && (run.presents.empty() || !std::equal(rgb, rgb + 640 * 480, run.presents.back().screen.begin())))
            run.presents.push_back({time, std::vector<uint32_t>(rgb, rgb + 640 * 480)});
    };
    resetPlatform();
    resetGameState();
    setHost(&host);
    setGameFolder(dir);
    setDataFolder(KESS_DATA_DIR);
    try {
        runProgram(host, startUp);
    } catch (const RunStopped&) {
    }
    closeFile();
    keepLastBeforeFrom();
    run.end = {host.virtualTime, screenRgb()};
    recorder.finish(run.end.time, run.end.screen.data(), png, run.error);
    setHost(nullptr);
    return run;
}

struct ClipCase {
    const char* what;
    double from, to;
};

// Short parts, as every screen the run shows is kept to compare with.
const ClipCase clipCases[] = {
    {"the title and the menu", 0, 2},
    {"a shot's flight and explosion", 9.5, 11},
    {"from the last shot to the end", 25.5, std::numeric_limits<double>::infinity()},
};

TEST_F(AnimatedPicture, EveryFrameIsTheScreenTheRunPresented)
{
    for (const ClipCase& c : clipCases) {
        SCOPED_TRACE(c.what);
        const RecordedRun recorded = recordRun(dir.path, dir.file("part.png"), c.from, c.to);
        ASSERT_EQ(recorded.error, "");
        const std::vector<Shown> clip = expectedClip(recorded.presents, recorded.end, c.from, c.to);
        EXPECT_GT(clip.size(), 2u);
        EXPECT_EQ(compareClip(decodeApng(read(dir.file("part.png"))), clip, std::min(recorded.end.time, c.to)), "");
    }
}

TEST_F(AnimatedPicture, FfmpegDecodesEveryFrameAsTheRunShowedIt)
{
    if (std::system("command -v ffmpeg >/dev/null") != 0)
        GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh --test installs it)";
    for (const ClipCase& c : clipCases) {
        SCOPED_TRACE(c.what);
        const RecordedRun recorded = recordRun(dir.path, dir.file("part.png"), c.from, c.to);
        ASSERT_EQ(recorded.error, "");
        const std::vector<Shown> clip = expectedClip(recorded.presents, recorded.end, c.from, c.to);
        std::vector<std::vector<uint32_t>> frames;
        ASSERT_TRUE(ffmpegFrames(dir.file("part.png"), dir.file("part.raw"), frames));
        ASSERT_EQ(frames.size(), clip.size());
        for (size_t i = 0; i < clip.size(); ++i)
            EXPECT_TRUE(frames[i] == clip[i].screen) << "frame " << i;
    }
}
