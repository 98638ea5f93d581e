// Test scaffolding: a fresh game on a headless host, in process.
#include "tests/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "platform/font.h"
#include "platform/key_source.h"
#include "shell/start_up.h"

void GameTest::SetUp()
{
    resetPlatform();
    resetGameState();
    headless.echoText = false;
    setHost(&headless);
    setScreenMode(ScreenMode::Graphics);
    keys("");
}

void GameTest::TearDown()
{
    setHost(nullptr);
}

void GameTest::keys(const std::string& script, double idleSeconds)
{
    KeyScriptParse parsed = parseKeyScript(script);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    headless.setIdle(idleSeconds);
    headless.setScript(parsed.tokens);
}

int GameTest::run(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ProgramEnd& end) {
        return end.status;
    } catch (const RunStopped&) {
        return ExitStopped;
    }
    return -1;
}

int GameTest::countPixels(int attribute, int x1, int y1, int x2, int y2)
{
    int count = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            count += vgaPixel(x, y) == attribute;
    return count;
}

namespace {
// The cell as foreground bits: a pixel counts as set when it is not 0.
bool cellMatches(int row, int column, unsigned char ch)
{
    for (int r = 0; r < glyphHeight; ++r) {
        uint8_t bits = 0;
        for (int p = 0; p < 8; ++p)
            if (vgaPixel((column - 1) * 8 + p, (row - 1) * 16 + r) != 0)
                bits |= uint8_t(0x80 >> p);
        if (bits != GlyphFont[ch][r])
            return false;
    }
    return true;
}
}  // namespace

std::string GameTest::textAt(int row, int column, int length)
{
    std::string out;
    for (int c = column; c < column + length; ++c) {
        char found = '?';
        for (int ch = 255; ch >= 0; --ch) {   // blank (32) before NUL (0), both empty cells
            if (cellMatches(row, c, (unsigned char)ch)) {
                found = char(ch);
                if (ch == 32)
                    break;
            }
        }
        out += found == 0 ? ' ' : found;
    }
    return out;
}

int GameTest::colourAt(int row, int column)
{
    for (int r = 0; r < glyphHeight; ++r)
        for (int p = 0; p < 8; ++p) {
            int a = vgaPixel((column - 1) * 8 + p, (row - 1) * 16 + r);
            if (a != 0)
                return a;
        }
    return -1;
}

void playInProcess(double timeOfDay, const std::string& dir, const GamePoll& poll,
                   const std::string& script, HeadlessHost* host)
{
    HeadlessHost own(timeOfDay);
    HeadlessHost& headless = host ? *host : own;
    headless = HeadlessHost(timeOfDay);
    headless.echoText = false;
    headless.setIdle(1e9);
    headless.setScript(parseKeyScript(script).tokens);
    resetPlatform();
    resetGameState();
    setHost(&headless);
    setGameDirectory(dir);
    setDataDirectory(KESS_DATA_DIR);
    setKeySource([&](const std::string& key) { return game.turn.empty() ? key : poll(key); });
    try {
        startUp();
    } catch (const ProgramEnd&) {
    } catch (const RunStopped&) {
    }
    closeFile();
    setKeySource(nullptr);
    if (!host)
        setHost(nullptr);
}

std::vector<uint8_t> screenPixels()
{
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t(screenWidth) * screenHeight);
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            pixels.push_back(uint8_t(vgaPixel(x, y)));
    return pixels;
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/kess-test-XXXXXX";
    path = mkdtemp(pattern);
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string TempDir::read(const std::string& name) const
{
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string builtTitlePicture()
{
    return std::string(KESS_DATA_DIR) + "/KessMar2.gph";
}

int runHeadlessProgram(const std::string& arguments, std::string* output)
{
    std::string command = std::string(KESS_HEADLESS_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    int status = pipe ? pclose(pipe) : -1;
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
