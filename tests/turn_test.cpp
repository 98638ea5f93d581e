// Tests: the message line, the field editor, angle and velocity entry, the status frame
// and the turn loop's keys, and a whole scripted session of the headless program.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/font.h"
#include "platform/keyboard.h"
#include "platform/random.h"
#include "platform/sound.h"
#include "playfield/field.h"
#include "shell/title_picture.h"
#include "tests/test_support.h"
#include "turn/angle_velocity_entry.h"
#include "turn/bearing_indicator.h"
#include "turn/field_editor.h"
#include "turn/status_message.h"
#include "turn/turn_loop.h"

namespace {

// One pad character as a string, so that it can be appended and compared. The field editor tests
// expect it in the cells that hold no typed character.
const std::string pad(1, padCharacter);

// The text of cells drawn at any pixel row (the key bar), read back by glyph.
std::string graphicsTextAt(int y, int column, int length)
{
    std::string out;
    for (int c = column; c < column + length; ++c) {
        char found = '?';
        // Codes are tried from 255 down and the search goes on after a match, so the lowest code
        // with the same glyph wins. The blank at 32 ends it at once, so that an empty cell is read
        // as a space. A cell that matches no glyph stays '?'.
        for (int ch = 255; ch >= 0; --ch) {
            bool match = true;
            for (int r = 0; r < glyphHeight && match; ++r) {
                uint8_t bits = 0;
                for (int p = 0; p < 8; ++p)
                    if (vgaPixel((c - 1) * 8 + p, y + r) != 0)
                        bits |= uint8_t(0x80 >> p);
                match = bits == GlyphFont[ch][r];
            }
            if (match) {
                found = ch == 0 ? ' ' : char(ch);
                if (ch == 32)
                    break;
            }
        }
        out += found;
    }
    return out;
}

// Does the text stand at (row, column)? Stars may fall into the top five pixel rows of
// the bottom row after a message was printed there: their pixels are not compared.
bool shows(int row, int column, const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        for (int r = 0; r < glyphHeight; ++r)
            for (int p = 0; p < 8; ++p) {
                // Rows and columns count from 1 and a cell is 8 by 16 pixels, so row 30 begins at
                // pixel row 29 * 16 = 464. That is why the star rows excepted below are 464 to
                // 468.
                const int x = (column + int(i) - 1) * 8 + p, y = (row - 1) * 16 + r;
                const int pixel = vgaPixel(x, y);
                if (y >= 464 && y <= 468 && (pixel == 14 || pixel == 9))
                    continue;
                const bool set = GlyphFont[(unsigned char)text[i]][r] & (0x80 >> p);
                // Fails both on a glyph pixel that is dark and on a lit one outside the glyph, so
                // remains of an earlier message under the text are noticed too.
                if ((pixel != 0) != set)
                    return false;
            }
    return true;
}

const std::string redPrompt = " Red's Turn.  Choose angle and velocity.";
const std::string greenPrompt = " Green's Turn.  Choose angle and velocity.";

bool showsPromptOf(const std::string& turn)
{
    // A turn other than "R" counts as green here, so a test that could meet an empty turn has to
    // check for that itself.
    return shows(30, 20, turn == "R" ? redPrompt : greenPrompt);
}

int bellCount(const std::vector<ToneRecord>& tones)
{
    // The bell is recognised by its pitch and length, 800 Hz for a quarter of a second. The length
    // is compared with a small tolerance because it is a floating-point value.
    return int(std::count_if(tones.begin(), tones.end(), [](const ToneRecord& t) {
        return t.frequency == 800 && std::fabs(t.duration - 0.25) < 1e-9;
    }));
}

std::string padded(const std::string& text, int width)
{
    // Text that already has width characters or more comes back unchanged; nothing is cut off.
    std::string out = text;
    while (int(out.size()) < width)
        out += pad;
    return out;
}

}  // namespace

class StatusMessages : public GameTest {
protected:
    // Row 30 full of marks, row 29 and row 1 marked, so blanking and scrolling show.
    void markRows()
    {
        setColour(7);
        locate(30, 1);
        printText(std::string(80, 'X'), false);
        locate(29, 1);
        printText("row29", false);
        locate(1, 1);
        printText("row1", false);
    }
};

TEST_F(StatusMessages, TextsRowsColumnsAndColours)
{
    struct Segment {
        int row, column;
        const char* text;
        int colour;
    };
    struct Case {
        int code;
        const char* turn;
        std::vector<Segment> segments;
    };
    // The turn is set against the message where it must not matter: RedTurn is red with "G" on
    // turn. Where it does matter both players are tried, and MissileInFlight also with no player,
    // which gives green. The unknown codes 11 and -1 still blank row 30 and print nothing.
    const Case cases[] = {
        {Clear, "R", {}},
        {RedTurn, "G", {{30, 20, " Red's Turn.  Choose angle and velocity.", 4}}},
        {GreenTurn, "R", {{30, 20, " Green's Turn.  Choose angle and velocity.", 2}}},
        {MissileGone, "R", {{30, 10, "It's gone, and it ain't comin' back.  Press any key to continue.", 4}}},
        {MissileGone, "G", {{30, 10, "It's gone, and it ain't comin' back.  Press any key to continue.", 2}}},
        {RedWins, "R", {{5, 32, " !!!", 12}, {5, 36, " Red Wins ", 15}, {5, 46, "!!! ", 12}}},
        {GreenWins, "R", {{5, 32, "!!!", 10}, {5, 35, " Green Wins ", 15}, {5, 47, "!!!", 10}}},
        {Hits, "R", {{5, 2, "Red's Hits  = ", 15}, {5, 16, " 3 ", 12}, {5, 61, "Green's Hits  = ", 15}, {5, 77, " 12 ", 10}}},
        {RoundOverHint, "G", {{30, 13, "Press F2 for a new round, or Esc to exit Kessomar II", 15}}},
        {MissileInFlight, "R", {{30, 20, "Missle in flight.  Press Enter to terminate.", 4}}},
        {MissileInFlight, "G", {{30, 20, "Missle in flight.  Press Enter to terminate.", 2}}},
        {MissileInFlight, "", {{30, 20, "Missle in flight.  Press Enter to terminate.", 2}}},
        {OutOfGas, "G", {{30, 14, "The missle ran out of gas.  Press any key to continue.", 2}}},
        {ConfirmExit, "R", {{30, 30, "Exit to DOS ? (Y/N)", 15}}},
        {11, "R", {}},
        {-1, "R", {}},
    };
    for (const Case& c : cases) {
        clearScreen();
        markRows();
        game.turn = c.turn;
        game.redHits = 3;
        game.greenHits = 12;
        game.soundOn = -1;
        // For ConfirmExit this key is the answer no. With y the program would end and run() would
        // give 0 instead of -1.
        keys("n");   // the key that the waiting messages read
        ASSERT_EQ(run([&] { showStatusMessage(int16_t(c.code)); }), -1) << "code " << c.code;

        // The expected bottom row starts as 80 blanks and gets only the segments that belong to
        // row 30. A message for row 5 must therefore still wipe all the X marks, and one for row
        // 30 must leave none beside its text.
        std::string row30(80, ' ');
        for (const Segment& s : c.segments) {
            const std::string text = s.text;
            EXPECT_EQ(textAt(s.row, s.column, int(text.size())), text) << "code " << c.code;
            // Blanks are left out because a blank cell has no lit pixel whose colour could be
            // read.
            for (size_t i = 0; i < text.size(); ++i)
                if (text[i] != ' ') {
                    EXPECT_EQ(colourAt(s.row, s.column + int(i)), s.colour)
                        << "code " << c.code << " row " << s.row << " column " << s.column + i;
                }
            if (s.row == 30)
                row30.replace(size_t(s.column - 1), text.size(), text);
        }
        EXPECT_EQ(textAt(30, 1, 80), row30) << "code " << c.code;
        EXPECT_EQ(textAt(29, 1, 5), "row29") << "code " << c.code << " scrolled the screen";
        EXPECT_EQ(textAt(1, 1, 4), "row1") << "code " << c.code << " scrolled the screen";
    }
}

TEST_F(StatusMessages, AShootersColourStaysWhenTheTurnIsNeitherPlayer)
{
    for (int code : {MissileGone, OutOfGas}) {
        game.turn = "";
        game.soundOn = -1;
        setColour(14);
        keys("x");
        ASSERT_EQ(run([&] { showStatusMessage(int16_t(code)); }), -1);
        // Columns 10 and 14 are where the two messages begin, so this reads the first letter of
        // each. With neither player on turn it must keep the colour 14 set before the call.
        EXPECT_EQ(colourAt(30, code == MissileGone ? 10 : 14), 14) << "code " << code;
    }
}

TEST_F(StatusMessages, KeyWaitsConsumeOneKeyAndKeepLastKey)
{
    for (int code : {MissileGone, OutOfGas}) {
        game.turn = "R";
        game.soundOn = -1;
        // A value that the script does not contain, so any key the wait stored in lastKey would
        // show.
        game.lastKey = "q";
        // F1 is an extended key but has to count as one. If the wait took only part of it, or took
        // a second key, the poll afterwards would not give b.
        keys("F1 b");
        ASSERT_EQ(run([&] { showStatusMessage(int16_t(code)); }), -1);
        EXPECT_EQ(game.lastKey, "q");
        EXPECT_EQ(pollKey(), "b") << "code " << code << " read more than one key";
    }
    // Without a key, the wait goes on.
    keys("", 5);
    EXPECT_EQ(run([] { showStatusMessage(MissileGone); }), ExitStopped);
}

TEST_F(StatusMessages, OutOfGasFallsInSevenTonesOnlyWithSound)
{
    game.turn = "G";
    game.soundOn = 1;
    keys("x");
    ASSERT_EQ(run([] { showStatusMessage(OutOfGas); }), -1);
    ASSERT_EQ(headless.tones.size(), 7u);
    // The pitch falls from 100 Hz in steps of 10, so the seven tones end at 40. Each lasts half a
    // clock tick, 0.5 / 18.2 or about 0.027 seconds, and starts where the one before it ends.
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(headless.tones[i].frequency, 100 - 10 * double(i));
        EXPECT_NEAR(headless.tones[i].duration, 0.5 / 18.2, 1e-9);
        if (i > 0) {   // one after another, without gaps
            EXPECT_NEAR(headless.tones[i].start, headless.tones[i - 1].start + 0.5 / 18.2, 1e-6);
        }
    }

    headless.tones.clear();
    // soundOn is a switch with the values 1 and -1. The message must still wait for its key when
    // the tones are left out.
    game.soundOn = -1;
    keys("x");
    ASSERT_EQ(run([] { showStatusMessage(OutOfGas); }), -1);
    EXPECT_TRUE(headless.tones.empty());
}

TEST_F(StatusMessages, TheExitQuestionWaitsForYOrN)
{
    struct Case {
        const char* script;
        int result;            // run(): 0 the program ended, -1 returned, ExitStopped still asking
        const char* lastKey;
    };
    // Both cases of each letter count as an answer, and lastKey keeps the letter as it was typed.
    // Esc, Enter and other keys leave the question open, so the script that has only those runs
    // out while still asking.
    const Case cases[] = {
        {"Esc Enter x F1 Space Y", 0, "Y"},
        {"y", 0, "y"},
        {"a N", -1, "N"},
        {"n", -1, "n"},
        {"Esc Enter", ExitStopped, ""},
    };
    for (const Case& c : cases) {
        keys(c.script, 2);
        EXPECT_EQ(run([] { showStatusMessage(ConfirmExit); }), c.result) << c.script;
        EXPECT_EQ(game.lastKey, c.lastKey) << c.script;
        EXPECT_EQ(textAt(30, 30, 19), "Exit to DOS ? (Y/N)") << c.script;
    }
}

class FieldEditor : public GameTest {
protected:
    // Where the steady bar stands at a shot: the cursor cell, or 0 when it is not one
    // 7-pixel bar under a cell with its eighth pixel dark.
    int barCell(int column, int row, int width)
    {
        // The bar lies on the pixel row just under the cell. The cells of row 3 take pixel rows 32
        // to 47, so their bar is on row 48.
        const int y = 16 * row;
        int cell = 0;
        for (int k = 1; k <= width; ++k) {
            const int x = 8 * (column + k - 2);
            bool lit = true;
            for (int p = 0; p < 7; ++p)
                lit = lit && vgaPixel(x + p, y) == 15;
            if (lit) {
                // Refuses a second bar, and a bar that is wider than seven pixels on either side.
                // The 9-pixel blink bar therefore gives 0 and is not mistaken for the steady one.
                if (cell != 0 || vgaPixel(x + 7, y) != 0 || vgaPixel(x - 1, y) != 0)
                    return 0;
                cell = k;
            }
        }
        return cell;
    }
};

// The field, 7 cells at column 10 of row 3 in colour 12 unless a case says otherwise.
TEST_F(FieldEditor, KeysCellsCursorAndResult)
{
    struct Case {
        const char* what;
        const char* initial;
        const char* script;   // ends before Enter; the cells and the cursor are read there
        const char* cells;    // without the pad characters
        int cursor;
        float result;
        int numeric = 1;
    };
    // One case traced: "1234567" with Right twice puts the cursor on cell 3, and inserting 9 there
    // pushes 3456 along and the 7 out, giving 1293456 with the cursor on cell 4. The number is
    // read from the start and stops at what does not fit, so "1.2.3" gives 1.2, "5-" gives 5 and
    // "--5" gives 0.
    const Case cases[] = {
        {"End then overwrite", "45", "End 6", "46", 3, 46},
        {"Home, insert, type", "45", "Home Ins 1", "145", 2, 145},
        {"insert drops the last cell", "1234567", "Right Right Ins 9", "1293456", 4, 1293456},
        {"Right stops one past the last character", "45", "Right Right Right Right", "45", 3, 45},
        {"Right in an empty field", "", "Right", "", 1, 0},
        {"Left stops at cell 1", "45", "Right Left Left Left", "45", 1, 45},
        {"End in an empty field", "", "End", "", 1, 0},
        {"Del in cell 1", "45", "Del", "5", 1, 5},
        {"Backspace in cell 1", "45", "Backspace", "45", 1, 45},
        {"Backspace in cell 3", "456", "Right Right Backspace", "46", 2, 46},
        {"overwrite stays in the last cell", "1234567", "End 9 8", "1234568", 7, 1234568},
        {"insert twice in the last cell", "123456", "End Right Ins 7 8", "1234568", 7, 1234568},
        {"the filter rejects letters, plus, blank, F1", "45", "a + Space F1 Tab", "45", 1, 45},
        {"two minus signs and a digit", "", "- - 5", "--5", 4, 0},
        {"minus, point, five", "", "- . 5", "-.5", 4, -0.5f},
        {"a second point ends the number", "", "1 . 2 . 3", "1.2.3", 6, 1.2f},
        {"a minus after digits ends it", "", "5 -", "5-", 3, 5},
        {"every cell empty", "45", "Del Del", "", 1, 0},
        {"a lone minus", "", "-", "-", 2, 0},
        {"text mode takes any key", "", "a + Space", "a+ ", 4, 0, 0},
    };
    for (const Case& c : cases) {
        clearScreen();
        int cursor = -1;
        std::string shownCells;
        // The shot comes after the case's keys and before Enter, while the field is still open.
        // The cells and the bar have to be caught here because Enter erases the bar.
        headless.onShot = [&](const std::string&) {
            cursor = barCell(10, 3, 7);
            shownCells = textAt(3, 10, 7);
        };
        // A value that no case expects, so a result of 0 proves that the editor wrote it.
        game.entryResult = -77;
        std::string text = c.initial;
        keys(std::string(c.script) + " shot:x Enter");
        ASSERT_EQ(run([&] { editField(int16_t(c.numeric), 7, 10, 3, text, 12); }), -1) << c.what;
        EXPECT_EQ(shownCells, padded(c.cells, 7)) << c.what;
        // The text comes back with its pad characters, filled up to all 7 cells. A caller must be
        // ready for them.
        EXPECT_EQ(text, padded(c.cells, 7)) << c.what;
        EXPECT_EQ(cursor, c.cursor) << c.what;
        EXPECT_FLOAT_EQ(game.entryResult, c.result) << c.what;
        EXPECT_EQ(game.lastKey, "\r") << c.what;
        EXPECT_EQ(textColour(), 12) << c.what;
        EXPECT_EQ(countPixels(15, 0, 48, 639, 48), 0) << c.what << ": the bar was not erased";
    }
}

TEST_F(FieldEditor, EscLeavesTheResultAndTextButNotTheScreen)
{
    game.entryResult = 123;
    std::string text = "45";
    keys("9 9 Esc");
    ASSERT_EQ(run([&] { editField(1, 7, 10, 3, text, 12); }), -1);
    EXPECT_EQ(game.entryResult, 123);
    // The text comes back exactly as it went in, not even padded, although the two 9s typed over
    // it still stand on the screen.
    EXPECT_EQ(text, "45");
    EXPECT_EQ(game.lastKey, "\x1b");
    EXPECT_EQ(textAt(3, 10, 7), padded("99", 7));
    EXPECT_EQ(colourAt(3, 10), 12);
    EXPECT_EQ(countPixels(15, 0, 48, 639, 48), 0);
}

TEST_F(FieldEditor, TheOpeningShowsTheWholeTextButTakesWCells)
{
    std::string text = "123456789";
    keys("shot:x Enter");
    std::string atOpening;
    // Reads 9 cells, two more than the field has, to see the overhang that the opening prints. The
    // text is cut to its first 7 characters only when it is handed back.
    headless.onShot = [&](const std::string&) { atOpening = textAt(3, 10, 9); };
    ASSERT_EQ(run([&] { editField(1, 7, 10, 3, text, 12); }), -1);
    EXPECT_EQ(atOpening, "123456789");
    EXPECT_EQ(text, "1234567");
    EXPECT_EQ(game.entryResult, 1234567);
}

TEST_F(FieldEditor, TheBarBlinksFourToFiveTimesASecond)
{
    // Samples every 10 ms of the 9-pixel blink bar under cell 1 (x 71..79 of row 48).
    std::string script;
    for (int i = 0; i < 300; ++i)
        script += "wait:0.01 shot:x ";
    keys(script + "Esc");
    std::vector<int> samples;
    headless.onShot = [&](const std::string&) {
        const int left = vgaPixel(71, 48), right = vgaPixel(79, 48), inside = vgaPixel(75, 48);
        // Sorts each sample into lit (1), dark (0) or neither (-1). The steady bar covers x 72 to
        // 78, so its middle is lit while 71 and 79 are dark, and it falls under -1.
        samples.push_back(left == 15 && right == 15 && inside == 15 ? 1 : (left == 0 && right == 0 && inside == 0 ? 0 : -1));
    };
    std::string text = "45";
    ASSERT_EQ(run([&] { editField(1, 7, 10, 3, text, 12); }), -1);
    ASSERT_EQ(samples.size(), 300u);
    // The steady 7-pixel bar until the first toggle, which puts the bar out; from then
    // on only the dark and the lit 9-pixel bar.
    const auto firstToggle = std::find_if(samples.begin(), samples.end(), [](int s) { return s != -1; });
    ASSERT_NE(firstToggle, samples.end());
    EXPECT_EQ(*firstToggle, 0);
    // One sample stands for 11 ms: the wait of 10 and one more for the step itself. The accepted
    // 0.2 to 0.3 seconds are thus about samples 19 to 27.
    const double firstSeconds = double(firstToggle - samples.begin()) * 0.011;
    EXPECT_GT(firstSeconds, 0.2);
    EXPECT_LT(firstSeconds, 0.3);
    EXPECT_EQ(std::count(firstToggle, samples.end(), -1), 0);
    // Starts at 1 for the change from the steady bar to dark, which the loop below cannot see
    // because it begins one sample later.
    int toggles = 1;
    for (auto it = firstToggle + 1; it != samples.end(); ++it)
        toggles += *it != *(it - 1);
    // About 3.3 s of polls at a toggle every 0.2 s plus the clock's step (4 ticks, 0.22 s).
    const double seconds = double(samples.size()) * 0.011;
    // The 300 samples span 3.3 seconds, so the slowest and fastest accepted blinking come to about
    // 12 and 16 toggles.
    EXPECT_GE(toggles, int(seconds / 0.275));
    EXPECT_LE(toggles, int(seconds / 0.2));
}

class Entry : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // Switches the bearing indicator off, so the edits here draw nothing but the field. The
        // test of the indicator switches it on for itself.
        game.bearingOn = -1;
    }
};

TEST_F(Entry, RangesBeepsAndRepaint)
{
    struct Case {
        const char* what;
        const char* turn;
        const char* key;
        const char* typed;      // key script inside the field, before Enter (or Esc)
        int soundOn;
        float before, after;
        int bells;
        int repaintColumn;      // where the repainted value starts, as printNumber writes it
        const char* repaint;
    };
    // The limits differ: red's velocity goes up to 50, green's up to 99.99, and an angle up to
    // 999.99 either way. A refused velocity rings the bell when the sound is on; a refused angle
    // is silent. Positive values begin with a blank in the sign's place, so " 3 " starts at column
    // 9 and "-45 " at 10, where the field stands.
    const Case cases[] = {
        {"red velocity 50", "R", "V", "5 0 Enter", 1, 7, 50, 0, 31, " 50 "},
        {"red velocity 50.01", "R", "V", "5 0 . 0 1 Enter", 1, 7, 7, 1, 31, " 7 "},
        {"red velocity 50.01 quietly", "R", "V", "5 0 . 0 1 Enter", -1, 7, 7, 0, 31, " 7 "},
        {"green velocity 99.99", "G", "V", "9 9 . 9 9 Enter", 1, 7, 99.99f, 0, 73, " 99.99 "},
        {"green velocity 100", "G", "V", "1 0 0 Enter", 1, 7, 7, 1, 73, " 7 "},
        {"green velocity 50.5", "G", "v", "5 0 . 5 Enter", 1, 7, 50.5f, 0, 73, " 50.5 "},
        {"red angle -999.99", "R", "A", "- 9 9 9 . 9 9 Enter", 1, 3, -999.99f, 0, 10, "-999.99 "},
        {"red angle -1000", "R", "A", "- 1 0 0 0 Enter", 1, 3, 3, 0, 9, " 3 "},
        {"green angle 1000", "G", "a", "1 0 0 0 Enter", 1, 3, 3, 0, 52, " 3 "},
        {"green angle -45", "G", "A", "- 4 5 Enter", 1, 3, -45, 0, 53, "-45 "},
        {"a lone minus gives 0", "R", "A", "- Enter", 1, 3, 0, 0, 9, " 0 "},
        {"an empty velocity gives 0", "G", "V", "Del Enter", 1, 7, 0, 0, 73, " 0 "},
        {"Esc keeps the value", "R", "V", "1 Esc", 1, 7, 7, 0, 31, " 7 "},
    };
    for (const Case& c : cases) {
        clearScreen();
        headless.tones.clear();
        game.turn = c.turn;
        game.soundOn = int16_t(c.soundOn);
        game.redAngle = game.greenAngle = 0;
        game.redVelocity = game.greenVelocity = 0;
        const bool red = std::string(c.turn) == "R";
        const bool angle = std::toupper(c.key[0]) == 'A';
        // A reference to the one value under edit, so the same lines set it up and check it for
        // both players and both quantities.
        float& value = red ? (angle ? game.redAngle : game.redVelocity) : (angle ? game.greenAngle : game.greenVelocity);
        value = c.before;
        game.entryResult = 5000;   // out of every range: Esc must not take it
        game.lastKey = c.key;
        keys(c.typed);
        ASSERT_EQ(run(editAngleOrVelocity), -1) << c.what;
        EXPECT_FLOAT_EQ(value, c.after) << c.what;
        EXPECT_EQ(bellCount(headless.tones), c.bells) << c.what;
        // With the check above this means that the bells are the only tones sounded.
        EXPECT_EQ(headless.tones.size(), size_t(c.bells)) << c.what;
        // The other three values are untouched.
        EXPECT_FLOAT_EQ(game.redAngle + game.redVelocity + game.greenAngle + game.greenVelocity, c.after) << c.what;

        const std::string repaint = c.repaint;
        EXPECT_EQ(textAt(3, c.repaintColumn, int(repaint.size())), repaint) << c.what;
        const int dark = red ? 4 : 2;
        for (size_t i = 0; i < repaint.size(); ++i)
            if (repaint[i] != ' ') {
                EXPECT_EQ(colourAt(3, c.repaintColumn + int(i)), dark) << c.what;
            }
        // The blanks cleared the field and the old value: nothing else is left in them.
        const int firstBlank = angle ? (red ? 9 : 52) : (red ? 31 : 73);
        const int blanks = angle ? (red ? 9 : 8) : 6;
        std::string row = textAt(3, firstBlank, blanks);
        std::string expected(size_t(blanks), ' ');
        expected.replace(size_t(c.repaintColumn - firstBlank), repaint.size(), repaint);
        // The printed value can reach past the blanked cells: " 99.99 " has 7 characters and the
        // velocity area 6. replace() then lengthens the expected row, and substr cuts it back to
        // the part that was read.
        EXPECT_EQ(row, expected.substr(0, size_t(blanks))) << c.what;
    }
}

TEST_F(Entry, TheFieldOpensWithTheValueAsPrinted)
{
    struct Case {
        float value;
        const char* text;
    };
    // The field opens without the blanks that printing puts around a number, and a fraction has no
    // leading zero, so 0.5 opens as ".5".
    const Case cases[] = {{45, "45"}, {-12.5f, "-12.5"}, {0.5f, ".5"}, {0, "0"}};
    for (const Case& c : cases) {
        clearScreen();
        game.turn = "R";
        game.redAngle = c.value;
        game.lastKey = "A";
        std::string shown;
        headless.onShot = [&](const std::string&) { shown = textAt(3, 10, 7); };
        keys("shot:x Esc");
        ASSERT_EQ(run(editAngleOrVelocity), -1);
        EXPECT_EQ(shown, padded(c.text, 7)) << c.value;
    }
}

TEST_F(Entry, OnlyThePlayerOnTurnEditsAndOtherKeysDoNothing)
{
    struct Case {
        const char* turn;
        const char* key;
    };
    const Case cases[] = {{"R", "B"}, {"R", " "}, {"", "A"}, {"", "V"}, {"R", "\r"}};
    for (const Case& c : cases) {
        game.turn = c.turn;
        game.lastKey = c.key;
        keys("9 Enter", 1);
        EXPECT_EQ(run(editAngleOrVelocity), -1);
        // Had an edit begun, it would have taken the 9 and the Enter. Finding the 9 still first in
        // the queue proves that no key was read.
        EXPECT_EQ(pollKey(), "9") << "an edit began for turn '" << c.turn << "' key '" << c.key << "'";
    }
}

TEST_F(Entry, AnAngleEditRedrawsTheBearingIndicatorAtTheNewAngle)
{
    // The play area below the status frame, where the indicator stands.
    auto playArea = [] {
        std::vector<int> pixels;
        for (int y = 100; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                pixels.push_back(vgaPixel(x, y));
        return pixels;
    };
    struct Case {
        const char* typed;
        float angle;   // the angle that stands afterwards
    };
    // Only the first entry is accepted. The 1000 is out of range and Esc gives up the edit, so in
    // both of those the angle stays 0 and the indicator must look as it did before.
    const Case cases[] = {{"3 0 Enter", 30}, {"1 0 0 0 Enter", 0}, {"5 Esc", 0}};
    for (const Case& c : cases) {
        clearScreen();
        game.turn = "R";
        game.redX = 200;
        game.redY = 250;
        game.redAngle = 0;
        game.bearingOn = -1;
        // The call is a switch: it draws the indicator when it is off and takes it away when it is
        // on. With bearingOn at -1 it is drawn here, and the two calls at the end of the loop rely
        // on the same behaviour.
        drawBearingIndicator();   // shown, at angle 0
        const std::vector<int> atZero = playArea();
        game.lastKey = "A";
        keys(c.typed);
        ASSERT_EQ(run(editAngleOrVelocity), -1) << c.typed;
        EXPECT_EQ(game.bearingOn, 1) << c.typed;
        const std::vector<int> afterEdit = playArea();
        if (c.angle == 0) {
            EXPECT_TRUE(afterEdit == atZero) << c.typed << ": the indicator changed";
        }

        // Exactly one indicator at the angle that stands: taking it off clears the area,
        // and a fresh one draws the same pixels again.
        drawBearingIndicator();
        // 640 * 380 is the whole area from row 100 down. A second indicator left over at the old
        // angle would keep some pixels lit.
        EXPECT_EQ(countPixels(0, 0, 100, 639, 479), 640 * 380) << c.typed;
        drawBearingIndicator();
        EXPECT_TRUE(playArea() == afterEdit) << c.typed;
        EXPECT_FLOAT_EQ(game.redAngle, c.angle) << c.typed;
    }
}

class StatusFrame : public GameTest {};

TEST_F(StatusFrame, KeyBarValuesLineAndOutline)
{
    struct Case {
        int soundOn, bearingOn;
        float redAngle, redVelocity, greenAngle, greenVelocity;
        const char* soundPart;   // columns 2..51 (column 1 holds the outline)
        const char* bearingPart;
        int redAngleColumn, greenAngleColumn;
        const char* redAngleText;
        const char* greenAngleText;
        const char* redVelocityText;
        const char* greenVelocityText;
    };
    // The two cases put both switches and both signs of each angle through the frame. On and Off
    // have different lengths, so the shorter word is followed by a blank that keeps the next part
    // of the key bar in place.
    const Case cases[] = {
        {1, -1, 45, 20, -30, 99.5f, "F1 = Help/Info   F2 = New Round   F3 = Sound(On)  ", "F4 = Bearing(Off)", 9, 53, " 45 ", "-30 ", " 20 ", " 99.5 "},
        {-1, 1, -45, 0, 0, 12, "F1 = Help/Info   F2 = New Round   F3 = Sound(Off) ", "F4 = Bearing(On) ", 10, 52, "-45 ", " 0  ", " 0 ", " 12 "},
    };
    for (const Case& c : cases) {
        clearScreen();
        game.soundOn = int16_t(c.soundOn);
        game.bearingOn = int16_t(c.bearingOn);
        game.redAngle = c.redAngle;
        game.redVelocity = c.redVelocity;
        game.greenAngle = c.greenAngle;
        game.greenVelocity = c.greenVelocity;
        game.turn = "G";
        game.roundOver = 0;
        drawStatusBar();
        // The key bar starts at pixel row 5, which is not the top of a text row, so it is read
        // with graphicsTextAt and not with textAt.
        EXPECT_EQ(graphicsTextAt(5, 2, 50), c.soundPart);
        EXPECT_EQ(graphicsTextAt(5, 52, 17), c.bearingPart);
        EXPECT_EQ(graphicsTextAt(5, 70, 10), "Esc = Exit");
        // Samples one pixel row through the middle of the letters and accepts only black and
        // colour 7. It starts at x = 8 because the outline runs through column 1, and it stops at
        // the first wrong pixel to report only one.
        for (int x = 8; x < 640; ++x)
            if (vgaPixel(x, 5 + 8) != 0 && vgaPixel(x, 5 + 8) != 7) {
                ADD_FAILURE() << "key bar pixel in colour " << vgaPixel(x, 13);
                break;
            }

        // Row 3: the hot letters light, the rest of each word and the values dark.
        struct Mark {
            int column;
            std::string text;
            int colour;
        };
        const Mark marks[] = {
            {2, "A", 12}, {3, "ngle =", 4}, {c.redAngleColumn, c.redAngleText, 4},
            {21, "V", 12}, {22, "elocity =", 4}, {31, c.redVelocityText, 4},
            {45, "A", 10}, {46, "ngle =", 2}, {c.greenAngleColumn, c.greenAngleText, 2},
            {63, "V", 10}, {64, "elocity =", 2}, {73, c.greenVelocityText, 2},
        };
        for (const Mark& m : marks) {
            EXPECT_EQ(textAt(3, m.column, int(m.text.size())), m.text);
            for (size_t i = 0; i < m.text.size(); ++i)
                if (m.text[i] != ' ') {
                    EXPECT_EQ(colourAt(3, m.column + int(i)), m.colour) << "column " << m.column + i;
                }
        }

        // A full line across at row 24 and an outline from row 0 to row 53, which makes 54 pixels
        // on each side. Below it, down to row 463, colour 7 must not appear; the prompt's row
        // begins at 464.
        EXPECT_EQ(countPixels(7, 0, 24, 639, 24), 640);
        EXPECT_EQ(countPixels(7, 0, 0, 639, 0), 640);
        EXPECT_EQ(countPixels(7, 0, 53, 639, 53), 640);
        EXPECT_EQ(countPixels(7, 0, 0, 0, 53), 54);
        EXPECT_EQ(countPixels(7, 639, 0, 639, 53), 54);
        EXPECT_EQ(countPixels(7, 0, 54, 639, 463), 0);
        EXPECT_EQ(textAt(30, 20, 42), " Green's Turn.  Choose angle and velocity.");
    }
}

TEST_F(StatusFrame, NoPromptWhileARoundIsOver)
{
    game.turn = "R";
    game.roundOver = 1;
    showStatusMessage(RoundOverHint);
    drawStatusBar();
    // The prompt would start at column 20, in the middle of the hint. Reading the whole hint back
    // shows that drawing the status bar left the bottom row alone.
    EXPECT_EQ(textAt(30, 13, 52), "Press F2 for a new round, or Esc to exit Kessomar II");
}

// The turn loop in process: playGame on a fresh state with a key script.
class TurnLoop : public GameTest {
protected:
    // playGame is called directly here, so the values it works with are set by hand: the palette,
    // the planet limit, the indicator switch, pi and the step divisor.
    void SetUp() override
    {
        GameTest::SetUp();
        setTitlePalette();
        game.maxPlanets = 7;
        game.bearingOn = -1;
        game.pi = 3.1415f;
        game.stepDivisorBase = 10;
    }
    int play(const std::string& script)
    {
        keys(script, 1);
        // Gives 0 when the script ends the program with Esc and y. A script that runs out while
        // the loop still wants keys does not give 0, so each test ends its script with that
        // answer.
        return run(playGame);
    }
};

TEST_F(TurnLoop, TheFirstPlayerIsDrawnAtRandomFromTheClock)
{
    int reds = 0, greens = 0;
    for (int n = 0; n < 16; ++n) {
        // The seed is the same in each of the 16 games and only the clock moves on, by 7.3 seconds
        // a game. Both players turning up therefore shows that the choice depends on the clock.
        headless.virtualTime = n * 7.3;
        setRandomSeed(0);
        // Reset for each game, so a prompt seen in an earlier one cannot stand in for a missing
        // one.
        bool prompt = false;
        headless.onShot = [&](const std::string&) { prompt = showsPromptOf(game.turn); };
        ASSERT_EQ(play("shot:p Esc y"), 0);
        (game.turn == "R" ? reds : greens)++;
        EXPECT_EQ(game.soundOn, 1);
        EXPECT_TRUE(prompt);
    }
    EXPECT_GT(reds, 0);
    EXPECT_GT(greens, 0);
}

TEST_F(TurnLoop, F2BuildsANewRoundAndKeepsScoresAnglesVelocities)
{
    game.redHits = 2;
    game.greenHits = 5;
    game.redAngle = 12;
    game.greenVelocity = 30;
    game.roundOver = 1;   // as a hit leaves it
    struct Snapshot {
        int16_t count, redX, redY, greenX, greenY;
        float x1;
        // The defaulted comparison covers each member, so two rounds count as equal only when the
        // planet count, both ships and the first planet's x all agree.
        bool operator==(const Snapshot&) const = default;
    };
    std::vector<Snapshot> fields;
    std::string turnAtF2;
    headless.onShot = [&](const std::string&) {
        fields.push_back({game.planetCount, game.redX, game.redY, game.greenX, game.greenY, planetTable[1].centreX});
        // Adds one letter per shot. Three shots without a change of turn give the same letter
        // three times, which is what the check below compares.
        turnAtF2 += game.turn;
    };
    ASSERT_EQ(play("shot:a F2 shot:b F2 shot:c Esc y"), 0);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_FALSE(fields[0] == fields[1]);
    EXPECT_FALSE(fields[1] == fields[2]);
    EXPECT_EQ(game.roundOver, 0);
    EXPECT_EQ(game.redHits, 2);
    EXPECT_EQ(game.greenHits, 5);
    EXPECT_EQ(game.redAngle, 12);
    EXPECT_EQ(game.greenVelocity, 30);
    EXPECT_EQ(turnAtF2, std::string(3, turnAtF2[0])) << "F2 changed the turn";
    EXPECT_EQ(textAt(3, 10, 2), "12");
}

TEST_F(TurnLoop, F3SwitchesTheSoundAndTheKeyBar)
{
    std::vector<std::string> bars;
    std::vector<int> sound;
    headless.onShot = [&](const std::string&) {
        // Column 36 is where the F3 part begins: the F1 and F2 parts take 17 columns each from
        // column 2. Its 16 columns include the filling blanks, so a leftover from the longer word
        // would be seen.
        bars.push_back(graphicsTextAt(5, 36, 16));
        sound.push_back(game.soundOn);
    };
    ASSERT_EQ(play("shot:a F3 shot:b F3 shot:c Esc y"), 0);
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0], "F3 = Sound(On)  ");
    EXPECT_EQ(bars[1], "F3 = Sound(Off) ");
    EXPECT_EQ(bars[2], "F3 = Sound(On)  ");
    EXPECT_EQ(sound, (std::vector<int>{1, -1, 1}));
}

TEST_F(TurnLoop, EscAsksAndNRestoresThePrompt)
{
    for (int over : {0, 1}) {
        game.roundOver = int16_t(over);
        bool asked = false, promptBack = false;
        headless.onShot = [&](const std::string& name) {
            // One script takes two shots and the name tells them apart: q while the question
            // stands, p after it was answered with n.
            if (name == "q")
                asked = shows(30, 30, "Exit to DOS ? (Y/N)");
            else
                promptBack = showsPromptOf(game.turn);
        };
        // After N the prompt of the player on turn is back, round over or not.
        ASSERT_EQ(play("Esc shot:q n shot:p Esc Y"), 0) << over;
        EXPECT_TRUE(asked) << over;
        EXPECT_TRUE(promptBack) << over;
    }
}

TEST_F(TurnLoop, AVAndSpaceAreIgnoredWhileTheRoundIsOver)
{
    game.roundOver = 1;
    std::string turnAtStart;
    headless.onShot = [&](const std::string&) { turnAtStart = game.turn; };
    // If A or v did open a field here, the digits and Enter that follow would change a value. If
    // Space fired, the turn would pass to the other player. All four values and the turn must stay
    // as they were.
    ASSERT_EQ(play("shot:s A 5 Enter v 7 Enter Space Esc y"), 0);
    EXPECT_EQ(game.redAngle, 0);
    EXPECT_EQ(game.greenAngle, 0);
    EXPECT_EQ(game.redVelocity, 0);
    EXPECT_EQ(game.greenVelocity, 0);
    EXPECT_EQ(game.turn, turnAtStart);
}

TEST_F(TurnLoop, AVEditAndSpacePassesTheTurn)
{
    std::string first;
    headless.onShot = [&](const std::string&) { first = game.turn; };
    // Enter after the shot stops a flight that is still under way.
    ASSERT_EQ(play("shot:s a 3 0 Enter V 1 5 Enter Space wait:0.2 Enter wait:0.2 Esc y"), 0);
    // The comparisons below choose the player by this letter, and an empty one would be taken for
    // green, so the test stops here if no shot was taken.
    ASSERT_FALSE(first.empty());
    const bool red = first == "R";
    EXPECT_EQ(red ? game.redAngle : game.greenAngle, 30);
    EXPECT_EQ(red ? game.redVelocity : game.greenVelocity, 15);
    // Shows that the angle went to the player on turn only; the opponent's still has its starting
    // value.
    EXPECT_EQ(red ? game.greenAngle : game.redAngle, 0);
    EXPECT_EQ(game.turn, red ? "G" : "R");
}

TEST_F(TurnLoop, F1RedrawsTheFieldAndTheFrame)
{
    struct Field {
        int16_t count, redX, greenY;
        float x1, y2;
        bool operator==(const Field&) const = default;
    };
    std::vector<Field> fields;
    std::vector<bool> hints;
    headless.onShot = [&](const std::string&) {
        // A few values stand for the whole field: the planet count, one coordinate of each ship
        // and one each of planets 1 and 2. Help must bring back the same round, not build a new
        // one.
        fields.push_back({game.planetCount, game.redX, game.greenY, planetTable[1].centreX, planetTable[2].centreY});
        hints.push_back(shows(30, 13, "Press F2 for a new round, or Esc to exit Kessomar II"));
    };
    // x leaves the help page; the turn loop ignores it.
    ASSERT_EQ(play("shot:a F1 wait:0.1 x wait:0.1 shot:b Esc y"), 0);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_TRUE(fields[0] == fields[1]);
    EXPECT_EQ(graphicsTextAt(5, 70, 10), "Esc = Exit");
    EXPECT_EQ(textAt(3, 2, 7), "Angle =");

    // A finished round: the hint comes back on the bottom row.
    game.roundOver = 1;
    // The shot handler is still in place and keeps appending, so both lists are emptied before the
    // second game. The check for exactly one hint depends on this.
    hints.clear();
    fields.clear();
    ASSERT_EQ(play("F1 wait:0.1 x wait:0.1 shot:b Esc y"), 0);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_TRUE(hints[0]);
}

// The whole program on the headless host, as kessomar2-headless runs it.
class Session : public GameTest {};

// A whole session's screen, state and tones are a scenario (tests/scenarios/session).
TEST_F(Session, TheSameClockReadingGivesTheSameField)
{
    HeadlessOptions options;
    options.dataDir = KESS_DATA_DIR;
    // Three tenths of a second past 15:00, given in seconds since midnight. The field is drawn
    // from this reading, so fixing it makes the run repeatable.
    options.timeOfDay = 15 * 3600.0 + 0.3;
    options.idle = 1;
    options.keys = "Enter wait:1 Esc Y";
    runHeadless(options);
    // Flattens the field into 33 numbers: the count, the four ship coordinates, and four values
    // for each of the seven planets, whose table is used from index 1.
    const auto field = [] {
        std::vector<float> values{float(game.planetCount), float(game.redX), float(game.redY),
                                  float(game.greenX), float(game.greenY)};
        for (int i = 1; i <= 7; ++i)
            values.insert(values.end(), {planetTable[i].density, planetTable[i].size, planetTable[i].centreX,
                                         planetTable[i].centreY});
        return values;
    };
    const auto first = field();
    // The second run follows in the same process, so it also shows that nothing left by the first
    // run changes the field. One second later on the clock, the field must come out different.
    runHeadless(options);
    EXPECT_EQ(field(), first);
    options.timeOfDay += 1;
    runHeadless(options);
    EXPECT_NE(field(), first);
}
