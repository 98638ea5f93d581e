// Watching a replay on the page, and the speaker's volume: the note names the replay with
// its place and length, an idle stretch is shortened, Pause holds the clock and the screen,
// the seek buttons move 10 s while paused (back: the game again from its start), and past
// the end the replay ends on the headless program's screen; the seek keys and a Space just
// after the end reach nobody; after a seek back the page's recording still holds the whole
// run. The volume control sets the speaker's level by the game's own rule and is kept in
// the browser.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import {
    canvasRows, differingPixels, headlessProgram, height, openGame, readPng, serveAndBrowse, waitFor, waitForRows,
} from "./support.mjs";

let server, browser;
serveAndBrowse((s, b) => { server = s; browser = b; });

// The computer playing itself for a minute after 8 s of menu, recorded headless, with its
// last screen.
function demoReplay() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kess-web-watch-"));
    const file = path.join(dir, "demo.kess2"), shot = path.join(dir, "end.png");
    const run = spawnSync(headlessProgram, ["--time", "10:00:00", "--opponent", "both", "--keys", "wait:8 Enter wait:60",
                                            "--record", file, "--shot", shot], { encoding: "utf8", cwd: dir });
    assert.equal(run.status, 2, run.stderr);
    const length = Math.floor(Number(/^end \d+ ([\d.]+)/m.exec(fs.readFileSync(file, "latin1"))[1]));
    return { dir, file, end: readPng(shot).rgb, length: `${Math.floor(length / 60)}:${String(length % 60).padStart(2, "0")}` };
}

// The page, reloaded on the demo replay, once it plays.
async function watchDemo(t) {
    const demo = demoReplay();
    t.after(() => fs.rmSync(demo.dir, { recursive: true, force: true }));
    const { page, context, problems } = await openGame(browser, server.url);
    t.after(() => context.close());
    await Promise.all([page.waitForEvent("load"), page.setInputFiles("#replay-file", demo.file)]);
    await page.locator("#replay-controls").waitFor({ state: "visible" });
    // What the page says of the replay, and the place it names there (seconds; -1 for none).
    const status = () => page.evaluate(() => kessPage.replayStatusText || "");
    const place = async () => {
        const match = /^demo\.kess2 (\d+):(\d\d) /.exec(await status());
        return match ? Number(match[1]) * 60 + Number(match[2]) : -1;
    };
    return { demo, page, problems, status, place };
}

describe("watching a replay on the page", () => {
    test("its name, place and length; idle shortened; pause; seeking; the end as headless", async t => {
        const { demo, page, problems, status, place } = await watchDemo(t);
        await waitFor(async () => (await status()).endsWith(` / ${demo.length}`), { what: "the replay's length" });
        // The 8 s of menu are past within 6 s.
        await waitFor(async () => await place() >= 8, { timeout: 6000, what: "the idle menu shortened" });
        assert.match(await page.locator("#replay-note").innerText(), /^Watching a replay: demo\.kess2 0:\d\d \/ /);

        await page.click("#replay-pause");
        await waitFor(async () => (await status()).endsWith(", paused"), { what: "paused" });
        assert.equal(await page.locator("#replay-pause").innerText(), "Play");
        const at = await place();
        const before = await canvasRows(page);
        await page.waitForTimeout(1500);
        assert.equal(await place(), at, "the clock stood still while paused");
        assert.equal(differingPixels(await canvasRows(page), before), 0, "the screen stood still while paused");

        // The keyboard's Right and the button alike; Left goes back through the start.
        await page.keyboard.press("ArrowRight");
        await page.click("#replay-forward");
        await waitFor(async () => await place() === at + 20 && (await status()).endsWith(", paused"),
                      { what: `paused at ${at + 20} s` });
        await page.click("#replay-back");
        await waitFor(async () => await place() === at + 10 && (await status()).endsWith(", paused"),
                      { what: `paused at ${at + 10} s, after a seek back` });
        await page.keyboard.press("r");
        await waitFor(async () => (await status()).includes("idle at real length"), { what: "idle at real length" });
        assert.equal(await page.locator("#replay-real").getAttribute("aria-pressed"), "true");

        await page.keyboard.press("Space");
        await waitFor(async () => !(await status()).includes("paused"), { what: "playing again" });
        // Seeks on until the end; the controls go with the replay, maybe before the last click.
        const forward = page.locator("#replay-forward");
        for (let i = 0; i < 6 && await forward.isVisible(); i++)
            await forward.click({ timeout: 5000 }).catch(async error => {
                if (await forward.isVisible())
                    throw error;
            });
        await page.locator("#replay-controls").waitFor({ state: "hidden", timeout: 20000 });
        await waitForRows(page, demo.end, 0, height, "the headless end of the replay");
        assert.deepEqual(problems, []);
    });

    test("Right on past the end, and a Space after it, reach neither the game nor the recording", async t => {
        const { demo, page, problems } = await watchDemo(t);
        await page.locator("#screen").focus();
        for (let i = 0; i < 10; i++) {
            await page.keyboard.press("ArrowRight");
            await page.waitForTimeout(80);
        }
        await page.keyboard.press("Space");
        await page.locator("#replay-controls").waitFor({ state: "hidden", timeout: 20000 });
        await waitForRows(page, demo.end, 0, height, "the headless end of the replay");
        await page.waitForTimeout(500);
        // The page records every run: this one holds the replay's keys and no more.
        const keyLines = text => text.split("\n").filter(line => /^\d+ /.test(line));
        const recorded = await page.evaluate(() => Module.FS.readFile(kessPage.recordingPath, { encoding: "utf8" }));
        assert.deepEqual(keyLines(recorded), keyLines(fs.readFileSync(demo.file, "latin1")));
        assert.deepEqual(problems, []);
    });

    test("after a seek back the recording still holds the whole run: the replay's keys, the player's, its end", async t => {
        const { demo, page, problems, place } = await watchDemo(t);
        await waitFor(async () => await place() >= 10, { what: "10 s into the replay" });
        // Back plays the replay again from its start, resetting the game's platform.
        await page.click("#replay-back");
        await waitFor(async () => { const at = await place(); return at >= 0 && at < 10; }, { what: "back before 10 s" });
        for (let i = 0; i < 7; i++)
            await page.click("#replay-forward");
        await page.locator("#replay-controls").waitFor({ state: "hidden", timeout: 20000 });
        await waitForRows(page, demo.end, 0, height, "the headless end of the replay");
        // Past the second in which the viewer still takes keys, the player ends the game.
        await page.waitForTimeout(1500);
        await page.locator("#screen").focus();
        await page.keyboard.press("Escape");
        await page.waitForTimeout(300);
        await page.keyboard.press("y");
        await waitFor(() => page.evaluate(() => kessPage.endedStatus === 0), { what: "the game ended with Esc Y" });

        const [download] = await Promise.all([page.waitForEvent("download"), page.click("#save-replay")]);
        const saved = fs.readFileSync(await download.path(), "latin1");
        const keyLines = text => text.split("\n").filter(line => /^\d+ /.test(line));
        const replayKeys = keyLines(fs.readFileSync(demo.file, "latin1"));
        const savedKeys = keyLines(saved);
        assert.deepEqual(savedKeys.slice(0, replayKeys.length), replayKeys, "the replay's keys, all of them");
        const played = savedKeys.slice(replayKeys.length);
        assert.deepEqual(played.map(line => line.split(" ")[1]), ["Esc", "y"], "then the player's keys");
        assert.ok(Number(played[0].split(" ")[0]) > Number(replayKeys.at(-1).split(" ")[0]), "after the replay's last");
        assert.match(saved, /\nend \d+ [\d.]+ ended\n$/, "and its end line");
        assert.deepEqual(problems, []);
    });

    test("the volume sets the speaker's level by the game's rule, and the browser keeps it", async t => {
        const { page, context, problems } = await openGame(browser, server.url);
        t.after(() => context.close());
        await waitFor(() => page.evaluate(() => kessPage.polls > 0), { what: "the game running" });
        assert.equal(await page.inputValue("#volume"), "50");
        await page.locator("#screen").click();   // the page may make sound from now on
        await page.evaluate(() => {
            const control = document.getElementById("volume");
            control.value = "80";
            control.dispatchEvent(new Event("input", { bubbles: true }));
            control.dispatchEvent(new Event("change", { bubbles: true }));
        });
        const expected = await page.evaluate(() => Module._kessSpeakerAmplitude(80));
        assert.ok(Math.abs(expected - 0.3 * 0.64) < 1e-9, `level ${expected}`);
        await waitFor(async () => Math.abs(await page.evaluate(() => kessPage.speakerLevel()) - expected) < 1e-4,
                      { what: "the speaker at the volume's level" });
        await page.reload();
        assert.equal(await page.inputValue("#volume"), "80", "the volume kept across a reload");
        assert.deepEqual(problems, []);
    });
});
