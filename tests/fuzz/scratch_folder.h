// A folder of the fuzz target's own for the files it must hand over as files: in memory
// where there is room (/dev/shm), made at the first call, removed with all it holds when
// the fuzzer ends.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string& scratchFolderPath()
{
    static std::string path;
    return path;
}

inline void removeScratchFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(scratchFolderPath(), ec);
}

inline const std::string& scratchFolder()
{
    std::string& made = scratchFolderPath();
    if (made.empty()) {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kess-fuzz-XXXXXX" : "/tmp/kess-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        made = pattern;
        std::atexit(removeScratchFolder);
    }
    return made;
}
