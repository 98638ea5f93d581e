// Files in the game's current directory: one text file at a time for the settings,
// names matched without regard to case, and the data folder beside the program.
#pragma once
#include <string>

// The folder that counts as the game's current directory (default ".").
void setGameDirectory(const std::string& dir);
const std::string& gameDirectory();
// The folder searched for data files after the current directory ("" for none).
void setDataDirectory(const std::string& dir);
const std::string& dataDirectory();

// Path of a file in the current directory, named exactly.
std::string gamePath(const std::string& name);
// Path of the file whose name matches without regard to case, or "" when none does.
std::string findFileIgnoringCase(const std::string& name);
// The file in the current directory under exactly this name, else the one in the data
// folder, else "".
std::string findDataFile(const std::string& name);

// Input: opens the file matching name without regard to case. Output: writes a
// temporary file that closeFile renames over an existing match (or the name given).
bool openFile(const std::string& name, bool forOutput);
bool writeNumber(double value);
bool writeNumber(int32_t value);
// The next line as a number; false (nothing read) at the end or on a line without one.
bool readNumber(double& value);
bool closeFile();
// Called after closeFile has put a written file in place (the browser host stores it).
void setFileSavedHook(void (*hook)());
// Why the last failing file operation failed.
const std::string& fileError();
