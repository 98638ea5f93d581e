// The data folder of a build (data/ beside the program) or of an installed game
// (bin/kessomar2 finds share/kessomar2), whichever is there.
#include "platform/data_folder.h"

#include <filesystem>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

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

std::string runningProgramFolder()
{
    std::error_code ec;
#ifdef _WIN32
    wchar_t name[32768];
    const DWORD length = GetModuleFileNameW(nullptr, name, DWORD(std::size(name)));
    if (length == 0 || length >= std::size(name))
        return ".";
    const std::filesystem::path exe(name);
#else
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
    // Forward slashes, as the game joins its paths.
    return ec ? std::string(".") : exe.parent_path().generic_string();
}
