// Browser key events become the game's keys, as the window translates them: one character
// (the player's layout and Shift, through event.key), or an extended key by its scan code.
// The result is a number: a code page 437 character code, 256 + scan code, or -1.
"use strict";

const kessKeys = (() => {
    const extended = 256;

    // Keys that give no text: function, cursor and editing keys by their DOS scan code,
    // and the control characters of Enter, Esc, Backspace and Tab.
    const named = {
        F1: extended + 59, F2: extended + 60, F3: extended + 61, F4: extended + 62,
        F5: extended + 63, F6: extended + 64, F7: extended + 65, F8: extended + 66,
        F9: extended + 67, F10: extended + 68, F11: extended + 133, F12: extended + 134,
        Home: extended + 71, ArrowUp: extended + 72, PageUp: extended + 73,
        ArrowLeft: extended + 75, ArrowRight: extended + 77, End: extended + 79,
        ArrowDown: extended + 80, PageDown: extended + 81, Insert: extended + 82,
        Delete: extended + 83,
        Enter: 13, Escape: 27, Backspace: 8, Tab: 9,
    };

    // The upper half of code page 437 (codes 128..255), as Unicode.
    const upperHalf =
        "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐" +
        "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

    // Keys whose browser action (help, search, reload, scrolling, leaving the canvas)
    // would get in the game's way.
    const guarded = new Set([
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", " ", "Backspace", "Tab",
        "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown", "Home", "End",
    ]);

    // The code page 437 code of one Unicode character, as the window's text input gives
    // it: printable ASCII as it is, the Latin-1 characters that the page holds; else -1.
    function codePage437(c) {
        const code = c.codePointAt(0);
        if (code >= 0x20 && code < 0x7f)
            return code;
        if (code >= 0xa0 && code <= 0xff) {
            const at = upperHalf.indexOf(c);
            return at >= 0 ? 128 + at : -1;
        }
        return -1;
    }

    // The character of a code page 437 code, for the text the game prints.
    function character(code) {
        return code < 128 ? String.fromCharCode(code) : upperHalf[code - 128];
    }

    function translate(event) {
        if (event.isComposing)
            return -1;
        if (Object.prototype.hasOwnProperty.call(named, event.key))
            return named[event.key];
        // Ctrl and Alt combinations belong to the browser, unless AltGr makes the character.
        const altGraph = event.getModifierState && event.getModifierState("AltGraph");
        if ((event.ctrlKey || event.altKey || event.metaKey) && !altGraph)
            return -1;
        if ([...event.key].length !== 1)
            return -1;   // Shift, Dead, Unidentified and the other named keys
        return codePage437(event.key);
    }

    // Browser shortcuts with Ctrl, Alt or Meta (a reload, say) are left to the browser.
    function guards(event) {
        return guarded.has(event.key) && !event.ctrlKey && !event.altKey && !event.metaKey;
    }

    return { translate, guards, character, codePage437 };
})();

if (typeof module !== "undefined")
    module.exports = kessKeys;
