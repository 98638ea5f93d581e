// The computer opponent in the browser: the choice beside the screen, kept across a
// reload, and a person's shot answered by the computer's own.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
    bottomRow, canvasRows, differingPixels, keepScreenshot, openGame, pixelsOf, playerOnTurn, press,
    serveAndBrowse, waitFor, white, width,
} from "./support.mjs";

// Text row 3, where the status frame shows the angles and velocities.
const valueRow = [32, 48];

let server, browser;
serveAndBrowse((s, b) => { server = s; browser = b; });

// The pixels of one player's half of text row 3: red's values on the left, green's on
// the right.
async function valuesOf(page, side) {
    const band = await canvasRows(page, ...valueRow);
    const half = [];
    for (let y = 0; y < valueRow[1] - valueRow[0]; y++)
        for (let x = side === "R" ? 0 : width / 2; x < (side === "R" ? width / 2 : width); x++)
            half.push(...band.slice((y * width + x) * 3, (y * width + x) * 3 + 3));
    return half;
}

describe("the computer opponent in the browser", () => {
    test("a person's shot is answered by the computer's", async t => {
        const { page, context, problems } = await openGame(browser, server.url);
        t.after(() => context.close());
        await press(page, "Enter");
        const person = await waitFor(() => playerOnTurn(page), { what: "the turn message of the first player" });
        const computer = person === "R" ? "G" : "R";
        await page.selectOption("#level", "5");
        await page.selectOption("#opponent", computer === "R" ? "red" : "green");
        assert.equal(await page.evaluate(() => document.activeElement?.id), "screen", "the keys go to the game again");
        // Beside the screen, who the computer plays, so that nobody fires its shot by mistake.
        const plays = `The computer plays ${computer === "R" ? "red" : "green"} (level 5).`;
        await waitFor(async () => (await page.textContent("#computer-plays")) === plays &&
                                  await page.isVisible("#computer-plays"), { what: plays });

        await press(page, "a", "4", "5", "Enter", "v", "2", "0", "Enter");
        const computerBefore = await valuesOf(page, computer);
        await press(page, "Space");
        // Until the computer's turn: x answers a message that waits for a key, and a
        // missile in flight drops it.
        await waitFor(async () => {
            const turn = await playerOnTurn(page);
            if (turn === computer || pixelsOf(await canvasRows(page, ...bottomRow), white) > 50)
                return true;
            if (turn === person)
                await press(page, "x");
            return false;
        }, { timeout: 60000, interval: 1000, what: "the end of the person's flight" });
        if (pixelsOf(await canvasRows(page, ...bottomRow), white) > 50)
            return t.skip("the person's shot ended the round");

        // The computer thinks, types its values into the status frame and fires; its
        // flight ends with the person's turn again, or with the round.
        try {
            await waitFor(async () => differingPixels(await valuesOf(page, computer), computerBefore) > 0,
                          { timeout: 30000, what: "the computer's values typed in" });
            await waitFor(async () => (await playerOnTurn(page)) === person ||
                                      pixelsOf(await canvasRows(page, ...bottomRow), white) > 50,
                          { timeout: 90000, what: "the end of the computer's shot" });
        } catch (error) {
            throw new Error(`${error.message} (screen kept in ${await keepScreenshot(page, "opponent")})`);
        }
        assert.deepEqual(problems, []);
    });

    test("the choice stays in the browser across a reload", async t => {
        const { page, context } = await openGame(browser, server.url);
        t.after(() => context.close());
        assert.equal(await page.inputValue("#opponent"), "none", "nobody by default");
        assert.equal(await page.inputValue("#level"), "3");
        assert.equal(await page.isVisible("#computer-plays"), false, "no line while the computer plays no side");
        await page.selectOption("#opponent", "both");
        await page.selectOption("#level", "2");
        await page.reload();
        assert.equal(await page.inputValue("#opponent"), "both");
        assert.equal(await page.inputValue("#level"), "2");
    });
});
