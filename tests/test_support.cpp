// Test scaffolding: a fresh game on a headless host, in process.
#include "tests/test_support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <random>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "platform/font.h"
#include "platform/key_source.h"
#include "shell/start_up.h"

// Runs before each test of the fixture. The closing keys("") leaves an empty script with the
// default idle time, so a test that sets no keys still stops after 3600 virtual seconds.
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
    // The host is a member of the fixture and dies with it soon after this, so the global pointer
    // has to let go of it here.
    setHost(nullptr);
}

void GameTest::keys(const std::string& script, double idleSeconds)
{
    KeyScriptParse parsed = parseKeyScript(script);
    // A failed ASSERT returns from keys alone: the test is marked failed but goes on with the
    // script and idle time it had before.
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    headless.setIdle(idleSeconds);
    headless.setScript(parsed.tokens);
}

int GameTest::run(const std::function<void()>& f)
{
    // Only these two exceptions become a status; any other passes through to the test framework.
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
        // Rows and columns count from 1: cell (2, 3) has its top left pixel at x = 16, y = 16. The
        // leftmost pixel is the highest bit, 0x80, as p = 0 shifts nothing.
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
        // The search goes on after a match, so among characters of the same shape the lowest code
        // wins; only the blank ends it early. A cell that matches no glyph stays '?', which reads
        // the same as a real question mark.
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

// Scans the cell from the top, left to right, and takes the first pixel that is not 0, so a cell
// of several colours reports only that one.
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
    // A host passed in is overwritten too: whatever the caller set on it before the call is lost.
    headless = HeadlessHost(timeOfDay);
    headless.echoText = false;
    headless.setIdle(1e9);
    headless.setScript(parseKeyScript(script).tokens);
    resetPlatform();
    resetGameState();
    setHost(&headless);
    setGameFolder(dir);
    setDataFolder(KESS_DATA_DIR);
    // The script's keys pass unchanged while game.turn is empty; after that poll decides. The
    // lambda holds poll by reference, so the key source must be removed before this function
    // returns.
    setKeySource([&](const std::string& key) { return game.turn.empty() ? key : poll(key); });
    try {
        runProgram(headless, startUp);
    } catch (const RunStopped&) {
    }
    closeFile();
    setKeySource(nullptr);
    // The function's own host is about to be destroyed and must be unset. A caller's host stays
    // installed, so it has to outlive its use or be unset by the caller.
    if (!host)
        setHost(nullptr);
}

std::vector<uint8_t> screenPixels()
{
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t(screenWidth) * screenHeight);
    // Pixel (x, y) ends up at index y * screenWidth + x.
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            pixels.push_back(uint8_t(vgaPixel(x, y)));
    return pixels;
}

TempDir::TempDir()
{
#ifdef _WIN32
    // No mkdtemp: a name of random letters in the system's temporary folder, until one is new.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
        const std::string name = "kess-test-" + std::to_string(random()) + std::to_string(random());
        const std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
        // False means the name already exists: path stays empty and the loop tries another name,
        // so a folder that was there before is never adopted, nor removed later.
        if (std::filesystem::create_directory(candidate))
            path = candidate.generic_string();
    }
#else
    // An array rather than a pointer to a literal, because mkdtemp writes the chosen letters over
    // the X's.
    char pattern[] = "/tmp/kess-test-XXXXXX";
    path = mkdtemp(pattern);
#endif
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure without throwing a filesystem error, which
    // would end the program if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const
{
    // Binary mode keeps the bytes as given, with no line end translation on Windows; an existing
    // file is replaced.
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string TempDir::read(const std::string& name) const
{
    // A file that can't be opened reads as an empty string, just like an empty one; holds tells
    // them apart.
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::holds(const std::string& name) const
{
    std::error_code ec;
    // Compares the listed names instead of opening the file, so the case must match. A folder that
    // can't be listed gives an empty loop and false.
    for (const auto& entry : std::filesystem::directory_iterator(path, ec))
        if (entry.path().filename().string() == name)
            return true;
    return false;
}

std::string builtTitlePicture()
{
    return std::string(KESS_DATA_DIR) + "/KessMar2.gph";
}

bool permissionsRefuse()
{
#ifdef _WIN32
    return false;
#else
    return geteuid() != 0;
#endif
}

bool caseVariantsCoexist()
{
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

#ifdef _WIN32
namespace {

// The arguments as the shell would split them: words apart at spaces, '...' and "..."
// quoting (what the tests write).
std::vector<std::string> shellWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            const size_t end = text.find(c, i + 1);
            // Quoted text joins the word around it: a"b c"d is the single word ab cd. Setting
            // inWord lets '' count as an empty argument. Without a closing quote the rest of the
            // text is taken.
            word += text.substr(i + 1, end - i - 1);
            i = end == std::string::npos ? text.size() : end;
            inWord = true;
        } else if (c == ' ') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// One argument of a Windows command line, quoted as the C runtime splits it again.
std::string quoted(const std::string& word)
{
    // An empty word needs quotes, or it would vanish from the command line.
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos)
        return word;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character is known, since they are special only
        // before a quote: there n of them become 2n + 1, so \" turns into \\\". Elsewhere they
        // stay as they are.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

}  // namespace

// The program started directly (no shell on the way), its output and errors through one pipe.
int runHeadlessProgram(const std::string& arguments, std::string* output)
{
    std::string command = quoted(KESS_HEADLESS_PROGRAM);
    for (const std::string& word : shellWords(arguments))
        command += " " + quoted(word);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return -1;
    // The pipe's ends were both created inheritable; the child needs only the writing one.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // The parent's copy must be closed before reading: while it is open the pipe never reports its
    // end, and the loop below would hang.
    CloseHandle(writeEnd);
    std::string text;
    char buffer[256];
    DWORD got = 0;
    while (started && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(readEnd);
    DWORD status = DWORD(-1);
    if (started) {
        // Waiting comes after the output is drained; a child blocked on a full pipe would
        // otherwise never exit.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // As a C program reads its own output: without the CR of each line end.
    std::string lines;
    // Drops a CR only when an LF follows; a lone CR stays.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    if (output)
        *output = lines;
    return int(status);
}
#else
int runHeadlessProgram(const std::string& arguments, std::string* output)
{
    // The shell splits the arguments, and 2>&1 sends errors into the same pipe, in the order
    // written.
    std::string command = std::string(KESS_HEADLESS_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    int status = pipe ? pclose(pipe) : -1;
    if (output)
        *output = text;
    // The wait status has to be unpacked to get the exit code; -1 is returned when there was no
    // normal exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif
