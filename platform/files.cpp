// Files of the game's current directory and the data folder beside the program.
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/number_form.h"
#include "platform/platform_state.h"

namespace fs = std::filesystem;

namespace {

std::string currentDir = ".";
std::string dataDir;
std::string lastError;

// The one open text file.
std::ifstream input;
std::ofstream output;
std::string outputTarget;   // where the finished file goes
std::string outputTemp;     // where it is written first
void (*fileSavedHook)() = nullptr;

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

bool isRegularFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

void fail(const std::string& reason)
{
    lastError = reason;
}

void dropOutput()
{
    if (output.is_open())
        output.close();
    if (!outputTemp.empty())
        std::remove(outputTemp.c_str());
    outputTemp.clear();
    outputTarget.clear();
}

}  // namespace

void resetFileState()
{
    if (input.is_open())
        input.close();
    dropOutput();
    currentDir = ".";
    dataDir.clear();
    lastError.clear();
}

void setGameDirectory(const std::string& dir)
{
    currentDir = dir.empty() ? "." : dir;
}

const std::string& gameDirectory()
{
    return currentDir;
}

void setDataDirectory(const std::string& dir)
{
    dataDir = dir;
}

const std::string& dataDirectory()
{
    return dataDir;
}

std::string gamePath(const std::string& name)
{
    return currentDir + "/" + name;
}

std::string findFileIgnoringCase(const std::string& name)
{
    if (name.empty())
        return "";
    if (isRegularFile(gamePath(name)))
        return gamePath(name);
    std::error_code ec;
    for (fs::directory_iterator it(currentDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (sameIgnoringCase(entry, name) && isRegularFile(it->path().string()))
            return it->path().string();
    }
    return "";
}

std::string findDataFile(const std::string& name)
{
    if (name.empty())
        return "";
    if (isRegularFile(gamePath(name)))
        return gamePath(name);
    if (!dataDir.empty() && isRegularFile(dataDir + "/" + name))
        return dataDir + "/" + name;
    return "";
}

bool openFile(const std::string& name, bool forOutput)
{
    if (input.is_open())
        input.close();
    dropOutput();
    if (!forOutput) {
        std::string path = findFileIgnoringCase(name);
        if (path.empty()) {
            fail("no such file");
            return false;
        }
        input.open(path, std::ios::binary);
        if (!input) {
            fail(std::strerror(errno));
            return false;
        }
        return true;
    }
    // Written beside the target and renamed over it on close, so that an interrupted
    // save never leaves half a file.
    std::string existing = findFileIgnoringCase(name);
    outputTarget = existing.empty() ? gamePath(name) : existing;
    outputTemp = outputTarget + ".tmp";
    output.open(outputTemp, std::ios::binary | std::ios::trunc);
    if (!output) {
        fail(std::strerror(errno));
        outputTemp.clear();
        return false;
    }
    return true;
}

namespace {
bool writeLine(const std::string& text)
{
    if (!output.is_open()) {
        fail("no file open for output");
        return false;
    }
    output << text << "\r\n";
    if (!output) {
        fail(std::strerror(errno));
        return false;
    }
    return true;
}
}  // namespace

bool writeNumber(double value)
{
    return writeLine(formatNumber(value));
}

bool writeNumber(int32_t value)
{
    return writeLine(formatNumber(value));
}

bool readNumber(double& value)
{
    std::string line;
    if (!input.is_open() || !std::getline(input, line)) {
        fail("no number to read");
        return false;
    }
    std::optional<double> number = parseNumber(line);
    if (!number) {
        fail("not a number");
        return false;
    }
    value = *number;
    return true;
}

bool closeFile()
{
    if (input.is_open()) {
        input.close();
        return true;
    }
    if (!output.is_open())
        return true;
    output.flush();
    bool good = bool(output);
    output.close();
    if (!good || output.fail()) {
        fail(std::strerror(errno ? errno : EIO));
        dropOutput();
        return false;
    }
    std::error_code ec;
    fs::rename(outputTemp, outputTarget, ec);
    if (ec) {
        fail(ec.message());
        dropOutput();
        return false;
    }
    outputTemp.clear();
    outputTarget.clear();
    if (fileSavedHook)
        fileSavedHook();
    return true;
}

void setFileSavedHook(void (*hook)())
{
    fileSavedHook = hook;
}

const std::string& fileError()
{
    return lastError;
}
