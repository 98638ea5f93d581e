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

// A whole number of 0 to 100, nothing around it.
bool readVolume(const std::string& text, int& volume)
{
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int value = std::stoi(text);
    if (value > highestVolume)
        return false;
    volume = value;
    return true;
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
        if (name == "volume")
            readVolume(value, choices.volume);
        else if (name == "scale" && isScaleName(value))
            choices.scale = value;
    }
    return choices;
}

std::string saveWindowChoices(const std::string& path, const WindowChoices& choices)
{
    // Written beside the file and renamed over it, so that the file is always whole.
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
    std::error_code failed;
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
