// A and V: the player on turn edits their angle or velocity in place on text row 3, and
// the status frame shows the value that stands afterwards.
#include "turn/angle_velocity_entry.h"

#include <cctype>
#include <string>

#include "platform/keyboard.h"
#include "platform/number_form.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "playfield/colours.h"
#include "playfield/game_state.h"
#include "turn/bearing_indicator.h"
#include "turn/field_editor.h"

namespace {

struct EntryField {
    char key;
    const char* turn;
    float* value;
    bool isAngle;
    int fieldColumn, width, fieldColour;
    int blankColumn, blanks, colour;
};

bool accepted(const EntryField& field, float v)
{
    if (field.isAngle)
        return v > -1000 && v < 1000;
    if (field.value == &game.redVelocity)
        return v >= 0 && v <= 50;
    // Kept on purpose: green's limit is 100 and exclusive, not 50 as for red and as the
    // help page says.
    return v >= 0 && v < 100;
}

void edit(const EntryField& field)
{
    std::string text = initialText(*field.value);
    editField(1, int16_t(field.width), int16_t(field.fieldColumn), 3, text, int16_t(field.fieldColour));
    if (game.lastKey != Key::Esc) {
        if (accepted(field, game.entryResult))
            *field.value = game.entryResult;
        else if (!field.isAngle && game.soundOn == 1)
            beep();
    }

    locate(3, field.blankColumn);
    printText(std::string(size_t(field.blanks), ' '), false);
    if (field.isAngle) {
        // printNumber's sign blank goes one column left of the field, so the first digit
        // of a positive angle and the minus of a negative one share the field's column.
        locate(3, *field.value >= 0 ? field.blankColumn : field.blankColumn + 1);
        setColour(field.colour);
    } else {
        setColour(field.colour);
        locate(3, field.blankColumn);
    }
    printNumber(double(*field.value));

    if (field.isAngle && game.bearingOn == 1) {
        drawBearingIndicator();   // off at the direction it was drawn with
        drawBearingIndicator();   // on at the angle that stands now
    }
}

}  // namespace

std::string initialText(float value)
{
    std::string text = formatNumber(double(value));
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    return text;
}

void editAngleOrVelocity()
{
    const EntryField fields[] = {
        {'A', "R", &game.redAngle, true, 10, 7, Colour::BrightRed, 9, 9, Colour::Red},
        {'V', "R", &game.redVelocity, false, 32, 5, Colour::BrightRed, 31, 6, Colour::Red},
        {'A', "G", &game.greenAngle, true, 53, 7, Colour::BrightGreen, 52, 8, Colour::Green},
        {'V', "G", &game.greenVelocity, false, 74, 5, Colour::BrightGreen, 73, 6, Colour::Green},
    };
    // Each test sees lastKey as the one before left it; an edit leaves Enter or Esc there,
    // so at most one field is edited.
    for (const EntryField& field : fields) {
        std::string upper = game.lastKey;
        for (char& c : upper)
            c = char(std::toupper((unsigned char)c));
        if (upper == std::string(1, field.key) && game.turn == field.turn)
            edit(field);
    }
}
