// Start-up and the main menu: first values, the missile image, the menu text, its keys.
#include "platform/keyboard.h"
#include "shell/start_up.h"
#include "tests/test_support.h"

namespace {

HeadlessOptions menuRun(const std::string& keys)
{
    HeadlessOptions options;
    options.keys = keys;
    options.dataDir = KESS_DATA_DIR;
    options.idle = 0.5;
    return options;
}

}  // namespace

class Menu : public GameTest {};

TEST_F(Menu, StartUpValuesAndTheMissileImage)
{
    EXPECT_EQ(runHeadless(menuRun("")).exitStatus, ExitStopped);
    EXPECT_FLOAT_EQ(game.pi, 3.1415f);
    EXPECT_EQ(game.bearingOn, -1);
    EXPECT_EQ(game.stepDivisorBase, 10.0f);
    EXPECT_EQ(game.soundOn, 0);
    EXPECT_EQ(game.turn, "");
    ASSERT_EQ(missileImage.width, 3);
    ASSERT_EQ(missileImage.height, 3);
    EXPECT_EQ(missileImage.pixels, std::vector<uint8_t>(9, 15));
}

TEST_F(Menu, TheFiveLinesStandAtTheirRowsInColourSeven)
{
    runHeadless(menuRun("F2 a Esc"));
    struct Line {
        int row;
        const char* text;
    };
    const Line lines[] = {
        {11, "Enter =  Play the Game"},
        {13, " F1   =  Help & Information"},
        {15, " F10  =  Calibrate Kessomar II"},
        {16, "         to your computer."},
        {18, " Esc  =  Exit to DOS"},
    };
    for (const Line& line : lines) {
        std::string text = line.text;
        EXPECT_EQ(textAt(line.row, 24, int(text.size())), text) << "row " << line.row;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] != ' ') {
                EXPECT_EQ(colourAt(line.row, 24 + int(i)), 7) << "row " << line.row << " column " << 24 + i;
            }
    }
}

TEST_F(Menu, OnlyEnterF1F10AndEscAct)
{
    // Keys that look like the menu's but are not: the ignored ones keep the menu up.
    HeadlessResult ignored = runHeadless(menuRun("F2 F3 F9 F11 a 1 Space Tab Backspace ; Up"));
    EXPECT_EQ(ignored.exitStatus, ExitStopped);
    EXPECT_EQ(game.turn, "");

    EXPECT_EQ(runHeadless(menuRun("x Esc")).exitStatus, ExitEnded);
    // Esc ends at once: the key after it is never read.
    HeadlessResult esc = runHeadless(menuRun("Esc Enter"));
    EXPECT_EQ(esc.exitStatus, ExitEnded);
    EXPECT_EQ(game.turn, "");
}

TEST_F(Menu, EnterStartsAGameAndF1ComesBackToTheMenu)
{
    runHeadless(menuRun("Enter wait:0.5"));
    EXPECT_TRUE(game.turn == "R" || game.turn == "G");
    EXPECT_EQ(game.soundOn, 1);

    // Help and back: the title and the menu are drawn afresh.
    runHeadless(menuRun("F1 wait:0.2 Space wait:0.2"));
    EXPECT_EQ(textAt(11, 24, 22), "Enter =  Play the Game");
}

TEST_F(Menu, NoDisplayEndsWithTheVgaMessage)
{
    HeadlessOptions options = menuRun("Esc");
    options.displayAvailable = false;
    HeadlessResult result = runHeadless(options);
    EXPECT_EQ(result.exitStatus, ExitFailed);
    EXPECT_EQ(result.textOutput, "Error:  Requires Color VGA\n");
}
