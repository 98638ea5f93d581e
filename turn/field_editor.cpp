// The one-line field editor: cells on the text grid, a cursor bar blinking under the
// cursor cell, overwrite and insert modes, and the number read from the cells on Enter.
#include "turn/field_editor.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "playfield/game_state.h"

namespace {

const std::string pad(1, padCharacter);

struct Field {
    int width, column, row, colour;
    std::vector<std::string> cells;   // cells[k - 1] is cell k: a key as typed, or pad
    int cursor = 1;
    bool insert = false;
    int barColour = 15;               // the colour the blink bar shows next ...
    int barPartner = 0;               // ... swapped with this one at every toggle
    float toggleTime = 0;

    int cellX(int k) const { return 8 * (column + k - 2); }
    int barY() const { return 16 * row; }

    int lastUsed() const
    {
        for (int k = width; k >= 1; --k)
            if (cells[k - 1] != pad)
                return k;
        return 0;
    }

    void deleteAt(int p)
    {
        cells.erase(cells.begin() + (p - 1));
        cells.push_back(pad);
    }

    std::string joined() const
    {
        std::string text;
        for (const std::string& cell : cells)
            text += cell;
        return text;
    }

    // One pixel wider on each side than the steady bar.
    void drawBlinkBar(int attribute) const
    {
        drawLine(cellX(cursor) - 1, barY(), cellX(cursor) + 7, barY(), attribute);
    }

    void redraw() const
    {
        locate(row, column);
        printText(joined(), false);
        locate(row, column + cursor - 1);
        setColour(colour);
        printText(cells[cursor - 1], false);
        // From the cell before the field to the end of the steady bar under cell W.
        // Kept on purpose: the blink bar under cell W reaches one pixel further, and that
        // pixel stays lit when the cursor leaves cell W during a lit phase.
        drawLine(8 * (column - 2), barY(), cellX(width) + 6, barY(), 0);
        drawLine(cellX(cursor), barY(), cellX(cursor) + 6, barY(), 15);
        setColour(colour);
    }

    void blinkIfDue()
    {
        if (timer() - toggleTime > 0.2f) {
            std::swap(barColour, barPartner);
            drawBlinkBar(barColour);
            toggleTime = timer();
        }
    }

    void eraseBar()
    {
        barColour = barPartner = 0;
        drawBlinkBar(0);
    }
};

// Exactly the ten digits, the point and the minus sign pass; extended keys never do.
// Kept on purpose: the key is judged alone, so a second point or minus is typed too and
// the number simply stops reading there.
bool passesNumericFilter(const std::string& key)
{
    return key.size() == 1 && (std::isdigit((unsigned char)key[0]) || key[0] == '.' || key[0] == '-');
}

}  // namespace

// A decimal number from the start of the text: blanks, a sign, digits with at most one
// point, an exponent; the first character that cannot continue the number ends it.
float readLeadingNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        number += text[i++];
    bool point = false, digits = false;
    for (; i < text.size(); ++i) {
        if (std::isdigit((unsigned char)text[i])) {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number += text[i];
    }
    if (!digits)
        return 0;
    if (i < text.size() && std::strchr("EeDd", text[i])) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        size_t firstDigit = j;
        while (j < text.size() && std::isdigit((unsigned char)text[j]))
            exponent += text[j++];
        if (j > firstDigit)
            number += exponent;
    }
    return float(std::strtod(number.c_str(), nullptr));
}

void editField(int16_t numeric, int16_t width, int16_t column, int16_t row, std::string& text,
               int16_t colour)
{
    Field field{width, column, row, colour, {}};
    locate(row, column);
    setColour(colour);
    printText(std::string(size_t(width), padCharacter), false);
    locate(row, column);
    printText(text, false);   // all of it, also past the field's width: kept on purpose
    for (int k = 0; k < width; ++k)
        field.cells.push_back(k < int(text.size()) ? std::string(1, text[size_t(k)]) : pad);
    field.toggleTime = timer();

    for (;;) {
        field.redraw();
        do {
            game.lastKey = pollKey();
            field.blinkIfDue();
        } while (game.lastKey.empty());

        const std::string& key = game.lastKey;
        int& i = field.cursor;
        if (key == Key::Esc) {
            field.eraseBar();
            return;
        }
        if (key == Key::Enter) {
            text = field.joined();
            game.entryResult = readLeadingNumber(text);
            field.eraseBar();
            return;
        }
        if (key == extendedKey(Key::Del)) {
            field.deleteAt(i);
        } else if (key == extendedKey(Key::Ins)) {
            field.insert = !field.insert;
        } else if (key == extendedKey(Key::Left)) {
            i = std::max(i - 1, 1);
        } else if (key == extendedKey(Key::Right)) {
            i = std::min({i + 1, field.lastUsed() + 1, int(width)});
        } else if (key == extendedKey(Key::Home)) {
            i = 1;
        } else if (key == extendedKey(Key::End)) {
            i = std::max(field.lastUsed(), 1);
        } else if (key == Key::Backspace) {
            if (i > 1) {
                --i;
                field.deleteAt(i);
            }
        } else if (numeric == 1 && !passesNumericFilter(key)) {
            // not a character of a number
        } else {
            if (field.insert) {
                field.cells.pop_back();   // the character in cell W is lost
                field.cells.insert(field.cells.begin() + (i - 1), key);
            } else {
                field.cells[size_t(i - 1)] = key;
            }
            i = std::min(i + 1, int(width));
        }
    }
}
