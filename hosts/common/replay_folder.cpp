// The window's folder of recordings (see replay_folder.h).
#include "hosts/common/replay_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <utility>

#include "hosts/common/window_options.h"

namespace fs = std::filesystem;

namespace {

const char* const extension = ".kess2";

// The order of a recording's name: its moment (the name's digits read in order), then
// the number of the game within that second; nothing for any other name.
std::optional<std::pair<std::string, int>> recordingOrder(const std::string& name)
{
    // YYYY-MM-DD-HHMMSS is 17 characters; then -N or nothing, then the extension.
    const std::string pattern = "dddd-dd-dd-dddddd";
    const size_t ext = name.size() >= 6 ? name.size() - 6 : std::string::npos;
    if (name.size() < pattern.size() + 6 || name.compare(ext, 6, extension) != 0)
        return std::nullopt;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (pattern[i] == 'd' ? !digit : name[i] != '-')
            return std::nullopt;
    }
    const std::string suffix = name.substr(pattern.size(), ext - pattern.size());
    int number = 1;
    if (!suffix.empty()) {
        if (suffix.size() < 2 || suffix.size() > 6 || suffix[0] != '-' ||
            suffix.find_first_not_of("0123456789", 1) != std::string::npos)
            return std::nullopt;
        number = std::stoi(suffix.substr(1));
    }
    return std::make_pair(name.substr(0, pattern.size()), number);
}

}  // namespace

std::string replayFolder(const std::string& playerFolder)
{
    return playerFolder.empty() ? "" : playerFolder + "/replays";
}

std::string replayFileName(const std::tm& local, int sameSecond)
{
    char name[64];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(name) + (sameSecond > 1 ? "-" + std::to_string(sameSecond) : "") + extension;
}

std::vector<std::string> replaysToPrune(const std::vector<std::string>& names, int keep)
{
    std::vector<std::pair<std::pair<std::string, int>, std::string>> recordings;
    for (const std::string& name : names)
        if (auto order = recordingOrder(name))
            recordings.push_back({*order, name});
    std::sort(recordings.begin(), recordings.end());
    std::vector<std::string> old;
    for (size_t i = 0; i + std::max(keep, 0) < recordings.size(); ++i)
        old.push_back(recordings[i].second);
    return old;
}

std::string newReplayPath(const std::string& folder, const std::tm& local, std::string& error)
{
    if (folder.empty()) {
        error = "neither XDG_DATA_HOME nor HOME says where the player's folder is";
        return "";
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        error = "cannot create " + folder + (ec ? ": " + ec.message() : "");
        return "";
    }
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec))
            names.push_back(entry.path().filename().string());
    for (const std::string& name : replaysToPrune(names, replaysKept - 1))
        fs::remove(fs::path(folder) / name, ec);
    // The name is taken by creating the file: only a new file will do, never one there
    // already nor a link planted in its place, so two windows started in the same
    // second each get a recording of their own.
    for (int n = 1; n < 1000; ++n) {
        const std::string path = (fs::path(folder) / replayFileName(local, n)).string();
#ifdef _WIN32
        // O_EXCL refuses whatever stands there already; Windows has no O_NOFOLLOW to add.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0644);
#else
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return "";
        }
    }
    error = "too many games started in the same second";
    return "";
}
