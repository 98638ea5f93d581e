// Files in the game's current directory: one text file at a time for the settings,
// names matched without regard to case, and the data folder beside the program.
#pragma once
#include <cstdint>
#include <string>

// The folder that counts as the game's current directory (default ".").
void setGameFolder(const std::string& dir);
const std::string& gameFolder();
// The folder searched for data files after the current directory ("" for none).
void setDataFolder(const std::string& dir);

// Path of a file in the current directory, named exactly.
std::string gamePath(const std::string& name);
// The entry of folder that stands for name whatever its case: the exact name when it is
// there, else the first match in byte order. A folder counts only when no file matches.
// "" when nothing matches.
std::string findFileIgnoringCase(const std::string& folder, const std::string& name);

// A data file looked up in the current directory, then in the data folder, its name
// matched without regard to case.
struct DataFileSearch {
    std::string path;     // the readable file found, "" when none
    std::string places;   // where it looked and why each place failed, for a report
};
DataFileSearch findDataFile(const std::string& name);

// Input: opens the file matching name without regard to case. Output: writes a
// temporary file beside the target that closeFile renames over it; the target is the
// existing match (written through a link) or else the name given.
bool openFile(const std::string& name, bool forOutput);
bool writeNumber(double value);
bool writeNumber(int32_t value);
// Bytes as they are, no line end added (a settings file put back whole).
bool writeBytes(const std::string& bytes);
// The next line as a number; false (nothing read) at the end, on a line without one,
// and on a line longer than longestLine bytes.
bool readNumber(double& value);
constexpr size_t longestLine = 256;
bool closeFile();
// Closes the open file without putting an unfinished output in place (endProgram).
void dropOpenFile();
// Called after closeFile has put a written file in place (the browser host stores it).
void setFileSavedHook(void (*hook)());

// A whole output file (a screenshot, a dump, a log) written at once: into a temporary
// file beside it, renamed over it once every byte is written and closed, so that a
// failure leaves what was there and nothing new. A link is written through to its file;
// what is no plain file (a device, a pipe) is written as it stands and never removed.
// False and the system's reason when the file cannot be written.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& reason);

// Why the last failing file operation failed, and which file it was.
struct FileFailure {
    std::string file;        // the file that failed, as the player would look for it
    std::string reason;      // the system's words for it
    std::string standsFor;   // for a temporary file: the file it was written for
};
const FileFailure& lastFileFailure();
// How old a temporary file left behind by a crashed save must be before a later save
// removes it.
constexpr double leftoverSeconds = 3600;

// A fresh folder of its own in the system's temporary folder (a replay plays in one, so
// that the settings file it brings never lands among a player's files), removed with all
// it holds when the object goes, or when the program calls exit. Its name holds the
// process id, so that make() first removes the folders that runs killed outright left
// behind. path is "" until make() succeeds; failure says why it did not.
class TemporaryFolder {
public:
    TemporaryFolder() = default;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();
    bool make();
    std::string path;
    std::string failure;
};
