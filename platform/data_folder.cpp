// The data folder of a build (data/ beside the program) or of an installed game
// (bin/kessomar2 finds share/kessomar2), whichever is there.
#include "platform/data_folder.h"

#include <filesystem>

std::string dataFolderBeside(const std::string& programDir)
{
    if (programDir.empty())
        return "";
    std::error_code ec;
    std::string build = programDir + "/data";
    if (std::filesystem::is_directory(build, ec))
        return build;
    std::string installed = programDir + "/../share/kessomar2";
    if (std::filesystem::is_directory(installed, ec))
        return installed;
    return build;
}
