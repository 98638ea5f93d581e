// Where the game's data files lie relative to the program: data/ beside it in a build,
// ../share/kessomar2 once installed.
#pragma once
#include <string>

// The data folder for a program in programDir ("" when the program's folder is unknown).
std::string dataFolderBeside(const std::string& programDir);
// The folder of the running program ("." when the system does not say).
std::string runningProgramFolder();
