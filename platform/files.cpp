// Files of the game's current directory and the data folder beside the program.
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <direct.h>
#include <io.h>
#include <windows.h>
#include <random>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/number_form.h"
#include "platform/platform_state.h"

namespace fs = std::filesystem;

namespace {

std::string currentDir = ".";
std::string dataDir;
FileFailure lastFailure;

// The one open text file.
std::FILE* input = nullptr;
int output = -1;
std::string outputTarget;   // where the finished file goes (a link's target, not the link)
std::string outputShown;    // the name the player knows it by
std::string outputTemp;     // where it is written first
void (*fileSavedHook)() = nullptr;

// A temporary file is the target's name, this, and six letters or digits.
const char* const tempMark = ".tmp-";
constexpr size_t tempLetters = 6;

// --- Where the systems differ ----------------------------------------------------------

#ifdef _WIN32
// Windows has no links to follow the POSIX way, no folder to sync, and one permission
// (read-only) that a new file does not need.
int lstat(const char* path, struct stat* st)
{
    return stat(path, st);
}

int fsync(int fd)
{
    return _commit(fd);
}

int fchmod(int, mode_t)
{
    return 0;
}

// The trailing X's of pattern become letters and digits, tried until one is new.
bool makeUnique(std::string& pattern, const std::function<bool(const std::string&)>& create)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    const size_t xs = pattern.size() - pattern.find_last_not_of('X') - 1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = pattern.size() - xs; i < pattern.size(); ++i)
            pattern[i] = letters[random() % (sizeof letters - 1)];
        if (create(pattern))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Created exclusively, and binary: the settings file's CR LF must stay as written.
int mkstemp(char* pattern)
{
    std::string path = pattern;
    int fd = -1;
    makeUnique(path, [&fd](const std::string& name) {
        fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        return fd >= 0;
    });
    std::memcpy(pattern, path.data(), path.size());
    return fd;
}

char* mkdtemp(char* pattern)
{
    std::string path = pattern;
    if (!makeUnique(path, [](const std::string& name) { return _mkdir(name.c_str()) == 0; }))
        return nullptr;
    std::memcpy(pattern, path.data(), path.size());
    return pattern;
}

// A rename that replaces the file already there, as rename does on POSIX.
int replaceFile(const char* from, const char* to)
{
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
}

// The temporary folder is the user's own.
bool ownedByUs(const struct stat&)
{
    return true;
}

bool processGone(long pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER;   // no process of that number
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}
#else
int replaceFile(const char* from, const char* to)
{
    return std::rename(from, to);
}

bool ownedByUs(const struct stat& st)
{
    return st.st_uid == getuid();
}

bool processGone(long pid)
{
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}
#endif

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

bool isFolder(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Anything under that name, a link to nothing included.
[[maybe_unused]] bool entryExists(const std::string& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Paths in the current directory are shown as the player typed them: without "./".
std::string shown(const std::string& path)
{
    return path.rfind("./", 0) == 0 ? path.substr(2) : path;
}

void fail(const std::string& file, const std::string& reason, const std::string& standsFor = "")
{
    lastFailure = {shown(file), reason, standsFor.empty() ? "" : shown(standsFor)};
}

// The file a link leads to, through links to links; a link to nothing leads to where
// its file would be.
std::string followLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(path, ec))
            break;
        fs::path to = fs::read_symlink(path, ec);
        if (ec)
            break;
        path = to.is_absolute() ? to.string() : (fs::path(path).parent_path() / to).string();
    }
    return path;
}

// The permission bits a new file gets, as the process's umask leaves them.
mode_t newFileMode()
{
#ifdef __EMSCRIPTEN__
    // The browser's file system keeps no umask (asked, it answers 0777): the usual bits.
    return 0644;
#else
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    // Elsewhere the only way to read it is to set it, and to put it back at once.
    const mode_t mask = umask(022);
    umask(mask);
    return 0666 & ~mask;
#endif
}

bool isTempName(const std::string& entry, const std::string& targetName)
{
    const std::string prefix = targetName + tempMark;
    if (entry.size() != prefix.size() + tempLetters || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i)
        if (!std::isalnum((unsigned char)entry[i]))
            return false;
    return true;
}

// A save that died half-way leaves its temporary file behind; it never stands in the
// way, and once it is an hour old no save can still be writing it.
void tidyLeftovers(const std::string& target)
{
    const fs::path folder = fs::path(target).parent_path();
    const std::string name = fs::path(target).filename().string();
    const std::time_t now = std::time(nullptr);
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        struct stat st;
        const std::string path = it->path().string();
        if (isTempName(entry, name) && lstat(path.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && std::difftime(now, st.st_mtime) > leftoverSeconds)
            unlink(path.c_str());
    }
}

// Lands the written file durably: its folder too, or a crash could lose the rename.
void syncFolder(const std::string& target)
{
#ifdef _WIN32
    (void)target;   // a folder cannot be synced there; the rename was written through
#else
    std::string folder = fs::path(target).parent_path().string();
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    fsync(fd);   // some file systems cannot; the file is in place either way
    close(fd);
#endif
}

void closeInput()
{
    if (input)
        std::fclose(input);
    input = nullptr;
}

// Closes and removes this save's own temporary file; other saves' files are theirs.
void dropOutput()
{
    if (output >= 0)
        close(output);
    output = -1;
    if (!outputTemp.empty())
        unlink(outputTemp.c_str());
    outputTemp.clear();
    outputTarget.clear();
    outputShown.clear();
}

bool openOutput(const std::string& name)
{
    const std::string match = findFileIgnoringCase(currentDir, name);
    outputShown = match.empty() || isFolder(match) ? gamePath(name) : match;
    outputTarget = followLinks(outputShown);

    // A file the player made read-only stays as it is, even for a user whom the system
    // would let write it.
    struct stat old;
    const bool replacing = stat(outputTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing) {
        int refused = access(outputTarget.c_str(), W_OK) == 0 ? 0 : errno;
        if (!refused && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            refused = EACCES;
        if (refused) {
            fail(outputShown, std::strerror(refused));
            dropOutput();
            return false;
        }
    }

    tidyLeftovers(outputTarget);
    const std::string pattern = outputTarget + tempMark + std::string(tempLetters, 'X');
    std::string temp = pattern;
    output = mkstemp(temp.data());
    if (output < 0) {
        fail(pattern, std::strerror(errno), outputShown);
        dropOutput();
        return false;
    }
    outputTemp = temp;
    if (fchmod(output, replacing ? old.st_mode & 07777 : newFileMode()) != 0) {
        fail(outputTemp, std::strerror(errno), outputShown);
        dropOutput();
        return false;
    }
    return true;
}

bool writeAllTo(int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool writeOut(const std::string& bytes)
{
    if (output < 0) {
        fail("", "no file open for output");
        return false;
    }
    if (!writeAllTo(output, bytes)) {
        fail(outputTemp, std::strerror(errno), outputShown);
        return false;
    }
    return true;
}

// Closes fd after the writes; false and the reason when they or the close failed.
bool closeWritten(int fd, bool written, std::string& reason)
{
    int why = errno;
    if (close(fd) != 0 && written) {
        written = false;
        why = errno;
    }
    if (!written)
        reason = std::strerror(why);
    return written;
}

// Written by its name as it stands; made is the file this made, removed on a failure.
bool writeInPlace(const std::string& path, const std::string& bytes, const std::string& made, std::string& reason)
{
#ifdef _WIN32
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    const bool written = closeWritten(fd, writeAllTo(fd, bytes), reason);
    if (!written && !made.empty())
        unlink(made.c_str());
    return written;
}

bool writeLine(const std::string& text)
{
    return writeOut(text + "\r\n");
}

bool closeOutput()
{
    if (fsync(output) != 0 && errno != EINVAL) {
        fail(outputTemp, std::strerror(errno), outputShown);
        dropOutput();
        return false;
    }
    const int fd = output;
    output = -1;
    if (close(fd) != 0) {
        fail(outputTemp, std::strerror(errno), outputShown);
        dropOutput();
        return false;
    }
    if (replaceFile(outputTemp.c_str(), outputTarget.c_str()) != 0) {
        fail(outputShown, std::strerror(errno));
        dropOutput();
        return false;
    }
    outputTemp.clear();
    syncFolder(outputTarget);
    dropOutput();
    if (fileSavedHook)
        fileSavedHook();
    return true;
}

// One line of at most longestLine bytes (a CR before the LF not counted); the rest of a
// longer line is skipped without being kept. False at the end of the file.
bool readLine(std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    int c = std::getc(input);
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::getc(input)) {
        if (line.size() <= longestLine)
            line += char(c);
        else
            tooLong = true;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > longestLine)
        tooLong = true;
    return true;
}

// A new temporary file at path, its X's made unique (inside this namespace, where the
// Windows stand-in for mkstemp is the one meant).
int makeTemporaryFile(std::string& path)
{
    return mkstemp(path.data());
}

}  // namespace

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& reason)
{
    struct stat old;
    const bool exists = stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return writeInPlace(path, bytes, "", reason);   // a folder is refused there
    if (exists && access(path.c_str(), W_OK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    const std::string target = followLinks(path);
    std::string temp = target + tempMark + std::string(tempLetters, 'X');
    const int fd = makeTemporaryFile(temp);
    if (fd < 0) {
        // A folder that takes no new file, or a name with no room for the temporary
        // one's ending: the file is written as it stands.
        if (errno == EACCES || errno == EPERM || errno == ENAMETOOLONG)
            return writeInPlace(path, bytes, exists ? "" : target, reason);
        reason = std::strerror(errno);
        return false;
    }
    bool written = fchmod(fd, exists ? old.st_mode & 07777 : newFileMode()) == 0 && writeAllTo(fd, bytes);
    written = closeWritten(fd, written, reason);
    if (written && replaceFile(temp.c_str(), target.c_str()) != 0) {
        reason = std::strerror(errno);
        written = false;
    }
    if (!written)
        unlink(temp.c_str());
    return written;
}

void resetFileState()
{
    closeInput();
    dropOutput();
    currentDir = ".";
    dataDir.clear();
    lastFailure = {};
}

void setGameFolder(const std::string& dir)
{
    currentDir = dir.empty() ? "." : dir;
}

const std::string& gameFolder()
{
    return currentDir;
}

void setDataFolder(const std::string& dir)
{
    dataDir = dir;
}

std::string gamePath(const std::string& name)
{
    return currentDir + "/" + name;
}

std::string findFileIgnoringCase(const std::string& folder, const std::string& name)
{
    if (name.empty())
        return "";
    const std::string exact = folder + "/" + name;
#ifdef _WIN32
    // The file system matches names in any case: only its listing tells the exact name.
    const bool exactThere = false;
#else
    const bool exactThere = entryExists(exact);
#endif
    if (exactThere && !isFolder(exact))
        return exact;
    std::string firstFile, firstFolder;   // the first matches in byte order
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (!sameIgnoringCase(entry, name))
            continue;
        const bool entryIsFolder = isFolder(folder + "/" + entry);
        if (entry == name && !entryIsFolder)
            return exact;
        std::string& first = entryIsFolder ? firstFolder : firstFile;
        if (first.empty() || entry < first)
            first = entry;
    }
    if (!firstFile.empty())
        return folder + "/" + firstFile;
    if (exactThere)
        return exact;
    return firstFolder.empty() ? "" : folder + "/" + firstFolder;
}

DataFileSearch findDataFile(const std::string& name)
{
    DataFileSearch search;
    std::string looked;
    for (const std::string& folder : {currentDir, dataDir}) {
        if (folder.empty())
            continue;
        const std::string path = findFileIgnoringCase(folder, name);
        std::string why;
        struct stat st;
        if (path.empty() || stat(path.c_str(), &st) != 0) {
            why = "not there";
        } else if (!S_ISREG(st.st_mode)) {
            why = shown(path) + " is not a regular file";
        } else if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            std::fclose(file);
            search.path = path;
            return search;
        } else {
            why = shown(path) + " is not readable (" + std::strerror(errno) + ")";
        }
        looked += (looked.empty() ? "" : "; ") + std::string("in ") +
                  (folder == "." ? "the current folder" : folder) + ": " + why;
    }
    search.places = "Looked for " + name + " (in any case) " + looked + ".";
    return search;
}

bool openFile(const std::string& name, bool forOutput)
{
    closeInput();
    dropOutput();
    if (forOutput)
        return openOutput(name);
    const std::string path = findFileIgnoringCase(currentDir, name);
    if (path.empty()) {
        fail(gamePath(name), std::strerror(ENOENT));
        return false;
    }
    if (isFolder(path)) {
        fail(path, std::strerror(EISDIR));
        return false;
    }
    input = std::fopen(path.c_str(), "rb");
    if (!input) {
        fail(path, std::strerror(errno));
        return false;
    }
    return true;
}

bool writeNumber(double value)
{
    return writeLine(formatNumber(value));
}

bool writeNumber(int32_t value)
{
    return writeLine(formatNumber(value));
}

bool writeBytes(const std::string& bytes)
{
    return writeOut(bytes);
}

bool readNumber(double& value)
{
    std::string line;
    bool tooLong = false;
    if (!input || !readLine(line, tooLong)) {
        fail("", "no number to read");
        return false;
    }
    std::optional<double> number = tooLong ? std::nullopt : parseNumber(line);
    if (!number) {
        fail("", tooLong ? "line too long" : "not a number");
        return false;
    }
    value = *number;
    return true;
}

bool closeFile()
{
    if (input) {
        closeInput();
        return true;
    }
    if (output < 0)
        return true;
    return closeOutput();
}

void dropOpenFile()
{
    closeInput();
    dropOutput();
}

void setFileSavedHook(void (*hook)())
{
    fileSavedHook = hook;
}

const FileFailure& lastFileFailure()
{
    return lastFailure;
}

namespace {

// The folders of this process that exit must not leave behind (a library may call exit
// under the game, as Xlib does when the display goes).
std::vector<std::string> liveFolders;

void removeLiveFolders()
{
    std::error_code ec;
    for (const std::string& path : liveFolders)
        fs::remove_all(path, ec);
    liveFolders.clear();
}

const char* const folderPrefix = "kessomar2-replay-";

// A folder another run of ours left behind when it was killed outright: named after a
// process that is gone, and ours.
bool leftBehind(const fs::directory_entry& entry)
{
    const std::string name = entry.path().filename().string();
    if (name.rfind(folderPrefix, 0) != 0)
        return false;
    const std::string rest = name.substr(std::strlen(folderPrefix));
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash)
        return false;
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    struct stat st;
    return pid > 0 && pid != long(getpid()) && lstat(entry.path().string().c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && ownedByUs(st) && processGone(pid);
}

}  // namespace

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ec;
    if (path.empty())
        return;
    fs::remove_all(path, ec);
    liveFolders.erase(std::remove(liveFolders.begin(), liveFolders.end(), path), liveFolders.end());
}

bool TemporaryFolder::make()
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
        if (leftBehind(*it)) {
            std::error_code gone;
            fs::remove_all(it->path(), gone);
        }
    std::string pattern = (base / (folderPrefix + std::to_string(getpid()) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        failure = std::strerror(errno);
        return false;
    }
    path = pattern;
    static const bool atExit = std::atexit(removeLiveFolders) == 0;
    (void)atExit;
    liveFolders.push_back(path);
    return true;
}
