// The window's kept choices (see window_choices.h): reading and writing their file.
#include "hosts/common/window_choices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

bool isScaleName(const std::string& name)
{
    return name == "integer" || name == "fit" || name == "stretch";
}

}  // namespace

WindowChoices loadWindowChoices(const std::string& path)
{
    WindowChoices choices;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    for (int lines = 0; lines < 100 && std::getline(file, line); ++lines) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string name, value, more;
        if (!(words >> name >> value) || (words >> more))
            continue;
        if (name == "volume" && readVolume(value) >= 0)
            choices.volume = readVolume(value);
        else if (name == "scale" && isScaleName(value))
            choices.scale = value;
    }
    return choices;
}

std::string saveWindowChoices(const std::string& path, const WindowChoices& choices)
{
    // The player's folder is made on first use. The file is written beside itself and
    // renamed over the old one, so that it is always whole.
    std::error_code failed;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failed);
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << "volume " << clampVolume(choices.volume) << "\n";
        if (isScaleName(choices.scale))
            file << "scale " << choices.scale << "\n";
        file.flush();
        if (!file) {
            std::string why = std::strerror(errno);
            file.close();
            std::remove(temporary.c_str());
            return "cannot write " + temporary + ": " + why;
        }
    }
    std::filesystem::rename(temporary, path, failed);   // over the old file, here and on Windows
    if (failed) {
        std::remove(temporary.c_str());
        return "cannot write " + path + ": " + failed.message();
    }
    return "";
}

int steppedVolume(int volume, int direction)
{
    // From a volume between the steps the first press lands on a step.
    int steps = direction > 0 ? volume / volumeStep + 1 : (volume + volumeStep - 1) / volumeStep - 1;
    return clampVolume(steps * volumeStep);
}

std::string nextScaleName(const std::string& name)
{
    if (name == "integer")
        return "fit";
    if (name == "fit")
        return "stretch";
    return "integer";
}
