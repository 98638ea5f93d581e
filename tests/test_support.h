// Test scaffolding: a fresh platform and game state on a headless host, in process.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "hosts/headless/headless_host.h"
#include "hosts/headless/headless_run.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "platform/vga_adapter.h"
#include "playfield/game_state.h"

// Each test starts from the program's start-up state with the graphics screen set,
// the standard palette, a black screen and an empty key script.
class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Replaces the key script (the syntax of kessomar2-headless --keys); the run stops
    // idleSeconds of virtual time after the script is used up.
    void keys(const std::string& script, double idleSeconds = 3600);
    // Runs f until it returns, ends the program or the script and idle time run out.
    // Returns the exit status of an endProgram, -1 when f returned, and ExitStopped when
    // stopped, as kessomar2-headless does.
    int run(const std::function<void()>& f);
    // Counts the screen pixels of an attribute inside a rectangle (inclusive).
    int countPixels(int attribute, int x1 = 0, int y1 = 0, int x2 = 639, int y2 = 479);
    // The characters that glyph comparison finds on the text grid at (row, column).
    std::string textAt(int row, int column, int length);
    // The foreground attribute of the cell at (row, column), -1 when it is blank.
    int colourAt(int row, int column);
    HeadlessHost headless;
};

// A game from the menu on a headless host of its own, started at timeOfDay (which picks
// the field) in folder dir: Enter starts it, and from then on every poll of the game
// proper goes to poll, with the host's key, and the game gets poll's answer. The run
// ends when poll calls endProgram (or the script's idle time runs out).
using GamePoll = std::function<std::string(const std::string& hostKey)>;
void playInProcess(double timeOfDay, const std::string& dir, const GamePoll& poll,
                   const std::string& script = "Enter", HeadlessHost* host = nullptr);

// Every attribute on the screen, row by row.
std::vector<uint8_t> screenPixels();

// A temporary folder removed at the end of the test.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    // An entry of exactly this name is listed (where the file system matches names in
    // any case, as on Windows, a file of another case does not count).
    bool holds(const std::string& name) const;
};

// Runs kessomar2-headless with the arguments (shell words); its exit status, and in
// output what it printed on standard output and standard error.
int runHeadlessProgram(const std::string& arguments, std::string* output = nullptr);

// Whether a file's permissions can refuse this process: not as root, nor on Windows (where
// the one permission is read-only).
bool permissionsRefuse();

// Whether names that differ only in case are different files (not on Windows).
bool caseVariantsCoexist();

// The title picture the build made (build/data/KessMar2.gph).
std::string builtTitlePicture();
