// The page's key translation: browser key events into the game's key codes, as the window
// gives them (a character code, 256 + scan code for extended keys, -1 for nothing).
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { test } from "node:test";

const kessKeys = createRequire(import.meta.url)("../../hosts/web/keys.js");
const extended = scanCode => 256 + scanCode;

function keyEvent(key, modifiers = {}) {
    return {
        key, ctrlKey: false, altKey: false, metaKey: false, isComposing: false, ...modifiers,
        getModifierState: name => name === "AltGraph" && Boolean(modifiers.altGraph),
    };
}

test("keys become the window's key codes", () => {
    const cases = [
        // Text keys as the layout and Shift make them.
        ["a", {}, 97], ["A", { shiftKey: true }, 65], ["5", {}, 53], [".", {}, 46], ["-", {}, 45],
        [" ", {}, 32], ["~", {}, 126], ["y", {}, 121],
        // Latin-1 characters that code page 437 holds; the others are dropped.
        ["é", {}, 0x82], ["ß", {}, 0xe1], ["£", {}, 0x9c], ["\u00a0", {}, 0xff], ["¤", {}, -1],
        ["€", {}, -1], ["α", {}, -1], ["😀", {}, -1],
        // AltGr makes characters; Ctrl, Alt and Meta combinations are the browser's.
        ["@", { ctrlKey: true, altKey: true, altGraph: true }, 64], ["r", { ctrlKey: true }, -1],
        ["f", { altKey: true }, -1], ["c", { metaKey: true }, -1],
        // Control characters.
        ["Enter", {}, 13], ["Escape", {}, 27], ["Backspace", {}, 8], ["Tab", {}, 9], ["Tab", { shiftKey: true }, 9],
        // Function, cursor and editing keys by scan code (the keypad without Num Lock
        // reports the same keys).
        ["F1", {}, extended(59)], ["F2", {}, extended(60)], ["F3", {}, extended(61)], ["F4", {}, extended(62)],
        ["F5", {}, extended(63)], ["F9", {}, extended(67)], ["F10", {}, extended(68)],
        ["F11", {}, extended(133)], ["F12", {}, extended(134)],
        ["Home", {}, extended(71)], ["ArrowUp", {}, extended(72)], ["PageUp", {}, extended(73)],
        ["ArrowLeft", {}, extended(75)], ["ArrowRight", {}, extended(77)], ["End", {}, extended(79)],
        ["ArrowDown", {}, extended(80)], ["PageDown", {}, extended(81)], ["Insert", {}, extended(82)],
        ["Delete", {}, extended(83)],
        // Keys that give nothing.
        ["Shift", {}, -1], ["Control", {}, -1], ["Dead", {}, -1], ["Unidentified", {}, -1], ["CapsLock", {}, -1],
        ["F13", {}, -1],
    ];
    for (const [key, modifiers, expected] of cases)
        assert.equal(kessKeys.translate(keyEvent(key, modifiers)), expected, `${JSON.stringify(key)} ${JSON.stringify(modifiers)}`);
    assert.equal(kessKeys.translate(keyEvent("a", { isComposing: true })), -1, "keys of an input method's composition");
});

test("the browser's own action is prevented for the keys that would leave or scroll the game", () => {
    const guarded = ["F1", "F2", "F5", "F10", " ", "Backspace", "Tab", "ArrowUp", "ArrowDown", "ArrowLeft",
                     "ArrowRight", "PageUp", "PageDown", "Home", "End"];
    const free = ["F11", "F12", "Enter", "Escape", "a", "5"];
    for (const key of guarded)
        assert.equal(kessKeys.guards(keyEvent(key)), true, key);
    for (const key of free)
        assert.equal(kessKeys.guards(keyEvent(key)), false, key);
    // With Ctrl the browser keeps its shortcuts (Ctrl+F5 reloads).
    assert.equal(kessKeys.guards(keyEvent("F5", { ctrlKey: true })), false);
});

test("code page 437 text comes out as the characters it shows", () => {
    const codes = [72, 105, 32, 196, 176, 0x82, 0xe1, 0xff];
    assert.equal(codes.map(kessKeys.character).join(""), "Hi ─░éß\u00a0");
    for (let code = 0xa0; code <= 0xff; code++) {
        const c = String.fromCharCode(code), cp = kessKeys.codePage437(c);
        if (cp >= 0)
            assert.equal(kessKeys.character(cp), c, `U+${code.toString(16)} round trip`);
    }
});
