// The browser game in Chromium: the same screens as the headless program, a whole game
// from Enter to Esc Y (on the keyboard and on a phone's on-screen keys), a calibration
// kept across a reload, a run that ends as the headless program's does from the same
// time of day and keys, replays saved from the page and played on it, the page around the
// screen and its scaling, and a clear message when the game cannot load.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, test } from "node:test";
import {
    bottomRow, canvasRows, differingPixels, green, headlessProgram, headlessScreen, height,
    keepScreenshot, openGame, pixelsOf, playerOnTurn, press, readPng, red, rows, serveAndBrowse,
    siteDir, waitFor, waitForRows, waitForTheFlightToEnd, white, width,
} from "./support.mjs";

const scenarios = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../scenarios");

// Standard palette colours the checks look for.
const grey = [170, 170, 170];

// Screen areas: the status frame, text row 3 (the values), the bottom text row, the field.
const statusFrame = [0, 54], field = [54, 464];

let server, browser;
serveAndBrowse((s, b) => { server = s; browser = b; });

// A clock time at which the headless program's first player is the given one, so that
// its screens of the same keys can be compared with the browser's.
function headlessTimeFor(turn) {
    for (let second = 0; second < 60; second++) {
        const time = `12:00:${String(second).padStart(2, "0")}.00`;
        if (headlessScreen("Enter", { time }).state.turn === turn)
            return time;
    }
    throw new Error(`no start time found at which ${turn} begins`);
}

describe("the browser game", () => {
    test("the menu and the help page show the same pixels as the headless program", async t => {
        const { page, context, problems } = await openGame(browser, server.url);
        t.after(() => context.close());
        assert.equal(await page.evaluate(() => document.activeElement?.id), "screen", "the screen has the focus");

        const menu = headlessScreen("").rgb;
        await waitForRows(page, menu, 0, height, "the menu on the title picture");
        assert.ok(pixelsOf(menu, [0, 0, 0]) < width * height * 0.95, "the title picture is more than black");

        await press(page, "F1");
        await waitForRows(page, headlessScreen("F1").rgb, 0, height, "the help page");
        // Any key leaves the help page, and the menu comes back as it was.
        await press(page, "x");
        await waitForRows(page, menu, 0, height, "the menu after the help page");
        assert.deepEqual(problems, []);
    });

    test("a game: status frame and field, A and V edits, a shot that flies and ends, Esc Y", async t => {
        const { page, context, problems } = await openGame(browser, server.url);
        t.after(() => context.close());
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");

        await press(page, "Enter");
        const turn = await waitFor(() => playerOnTurn(page), { what: "the turn message of the first player" });
        const time = headlessTimeFor(turn);
        const started = headlessScreen("Enter", { time }).rgb;
        await waitForRows(page, started, ...statusFrame, "the status frame");
        const fieldBefore = await canvasRows(page, ...field);
        assert.ok(pixelsOf(fieldBefore, [0, 0, 0]) < fieldBefore.length / 3 - 2000, "planets and ships in the field");
        assert.ok(pixelsOf(fieldBefore, turn === "R" ? [255, 85, 85] : [85, 255, 85]) > 20, "the ship on turn");

        // The angle (lower-case a works too) and the velocity, as the headless program shows them.
        const edited = "Enter a 4 5 Enter V 2 0 Enter";
        await press(page, "a", "4", "5", "Enter");
        await press(page, "V", "2", "0", "Enter");
        const afterEdits = headlessScreen(edited, { time }).rgb;
        await waitForRows(page, afterEdits, ...statusFrame, "the status frame with angle 45 and velocity 20");
        assert.ok(differingPixels(rows(afterEdits, ...statusFrame), rows(started, ...statusFrame)) > 20,
                  "the edits change the values shown");

        // The shot: the flight message, the launch sound, the missile's trail, and an end.
        await page.evaluate(() => { kessPage.toneLog.length = 0; });
        await press(page, "Space");
        const inFlight = headlessScreen(edited + " Space", { time, midway: true }).rgb;
        await waitForRows(page, inFlight, ...bottomRow, "the flight message", 5000);
        // The launch sound: 84 tones of 0.04 ticks, falling from 450 and 490 Hz in pairs,
        // on the audio clock as the game queued them: back to back unless the game was late.
        const launch = await waitFor(() => page.evaluate(() => {
            const log = kessPage.toneLog.slice(0, 84);
            return log.length === 84 ? log : null;
        }), { what: "the launch sound on the audio clock" });
        assert.deepEqual(launch.map(t => t.frequency),
                         Array.from({ length: 84 }, (_, i) => 450 - 10 * Math.floor(i / 2) + (i % 2) * 40));
        let backToBack = 0;
        for (let i = 0; i < launch.length; i++) {
            assert.ok(Math.abs(launch[i].end - launch[i].at - 0.04 / 18.2) < 1e-9, `tone ${i} lasts 0.04 ticks`);
            if (i === 0)
                continue;
            const hostGap = launch[i].start - (launch[i - 1].start + 0.04 / 18.2);
            assert.ok(Math.abs(launch[i].at - launch[i - 1].end - hostGap) < 1e-9, `tone ${i} keeps the game's timing`);
            if (launch[i].at === launch[i - 1].end)
                backToBack++;
        }
        assert.ok(backToBack >= 62, `the game keeps up with its tones (${backToBack} of 83 back to back)`);
        await waitForTheFlightToEnd(page, inFlight, turn, key => press(page, key === "any" ? "x" : key));
        const fieldAfter = await canvasRows(page, ...field);
        assert.ok(differingPixels(fieldAfter, fieldBefore) > 20, "the missile left its trail in the field");

        // Esc asks, Y ends the game, and the page says so.
        await press(page, "Escape");
        await waitFor(async () => pixelsOf(await canvasRows(page, ...bottomRow), white) > 50,
                      { what: "the exit question" });
        await press(page, "y");
        await waitFor(() => page.evaluate(() => kessPage.endedStatus === 0), { what: "the end of the game" });
        await page.getByText("Kessomar II has ended.").waitFor({ state: "visible" });
        await page.getByRole("button", { name: "Play again" }).waitFor({ state: "visible" });
        assert.deepEqual(problems, []);
    });

    test("the calibration writes the settings, and they are still there after a reload", async t => {
        const { page, context, problems } = await openGame(browser, server.url);
        t.after(() => context.close());
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");
        await press(page, "F10");
        await waitFor(() => page.evaluate(() => kessPage.filesStoredCount >= 1),
                      { timeout: 60000, what: "the settings stored in the browser" });
        assert.equal(await page.evaluate(() => kessPage.storeErrors), 0);
        // The closing text of the calibration (rows 13 to 18) is the headless program's.
        const headless = headlessScreen("F10", { idle: 60 });
        await waitForRows(page, headless.rgb, 12 * 16, 18 * 16, "the calibration's closing text");

        const readSettings = () => page.evaluate(() => {
            const fs = window.Module.FS;
            const name = fs.readdir("/save").find(entry => entry.toUpperCase() === "KESSMAR2.DAT");
            return name ? fs.readFile("/save/" + name, { encoding: "utf8" }) : null;
        });
        const written = await readSettings();
        assert.match(written, /^([ -][0-9.E+-]+ \r\n){4}$/, "four numbers, one a line, CR LF");
        assert.equal(written.split("\r\n")[2], " 7 ", "a calibration stores seven planets");
        // A clock read costs the same 10 us as on the other hosts, so about the same passes per
        // tick (a little fewer: the loop itself takes time here, none on the virtual clock).
        const loopsPerTick = Number(written.split("\r\n")[1]);
        assert.ok(Math.abs(loopsPerTick / headless.state.loopsPerTick - 1) < 0.25,
                  `${loopsPerTick} passes per tick here, ${headless.state.loopsPerTick} in the headless program`);
        // The test flights keep the pace of 91 steps a second, so the step divisor comes out
        // near the headless program's.
        const stepDivisorBase = Number(written.split("\r\n")[0]);
        assert.ok(Math.abs(stepDivisorBase / headless.state.stepDivisorBase - 1) < 0.25,
                  `step divisor ${stepDivisorBase} here, ${headless.state.stepDivisorBase} in the headless program`);

        await press(page, "x");
        await page.reload();
        await waitFor(() => page.evaluate(() => kessPage.frames > 0), { what: "the game after the reload" });
        assert.equal(await readSettings(), written, "the settings came back from the browser's storage");
        assert.deepEqual(problems, []);
    });

    test("the same keys from the same time of day end as in the headless program: screen and settings", async t => {
        // The keys whose poll matters (F10 counts clock ticks from its poll, Enter seeds the
        // field with the time) come from the page's key script, at the headless program's
        // polls; the rest are typed at the turn prompt, where the poll that takes them
        // changes nothing.
        const time = "10:00:00.00", script = "F10 wait:9 x wait:1 Enter";
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kess-web-"));
        t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
        const run = spawnSync(headlessProgram, ["--dir", dir, "--time", time, "--idle", "0.5", "--shot", path.join(dir, "end.png"),
                                                "--keys", `${script} wait:2 a '45' Enter v '30' Enter Space wait:12`]);
        assert.ok(run.status === 2, `the headless run ended with ${run.status}`);
        const settings = fs.readFileSync(path.join(dir, "KESSMAR2.DAT"), "utf8");

        const { page, context, problems } = await openGame(browser, `${server.url}?time=${time}&keys=${encodeURIComponent(script)}`);
        t.after(() => context.close());
        await waitForRows(page, headlessScreen(`${script} wait:2`, { time }).rgb, 0, height, "the turn prompt", 40000);
        await press(page, "a", "4", "5", "Enter", "v", "3", "0", "Enter", "Space");
        await waitForRows(page, readPng(path.join(dir, "end.png")).rgb, 0, height, "the screen after the flight", 40000);
        const written = await page.evaluate(() => {
            const fs = window.Module.FS;
            const name = fs.readdir("/save").find(entry => entry.toUpperCase() === "KESSMAR2.DAT");
            return name ? fs.readFile("/save/" + name, { encoding: "utf8" }) : null;
        });
        assert.equal(written, settings, "the calibration wrote what the headless program wrote");
        assert.deepEqual(problems, []);
    });

    // "Play a replay" reloads the page on the chosen file.
    async function playReplay(page, file) {
        await Promise.all([page.waitForEvent("load"), page.setInputFiles("#replay-file", file)]);
    }
    async function savedReplay(page) {
        const [download] = await Promise.all([page.waitForEvent("download"), page.click("#save-replay")]);
        assert.match(download.suggestedFilename(), /^kessomar2-\d{4}-\d\d-\d\d-\d{6}\.kess2$/);
        return fs.readFileSync(await download.path(), "latin1");
    }
    const keyLines = text => text.split("\n").filter(line => /^\d+ /.test(line));

    test("a session recorded in the window plays here as headless: settings, tones, the end, and its recording", async t => {
        const folder = path.join(scenarios, "window-session");
        const { page, context, problems } = await openGame(browser, server.url);
        t.after(() => context.close());
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");
        await playReplay(page, path.join(folder, "replay.kess2"));
        // A click lets the page make sound; Tab held runs the replay fast, other keys are ignored.
        await page.locator("#screen").click();
        await page.getByText("Watching a replay").waitFor({ state: "visible" });
        await page.keyboard.down("Tab");
        await page.keyboard.press("x");
        await waitFor(() => page.evaluate(() => kessPage.endedStatus === 0), { timeout: 60000, what: "the end of the replay (Esc Y)" });
        await page.keyboard.up("Tab");

        const settings = await page.evaluate(() => window.Module.FS.readFile("/replay/KESSMAR2.DAT", { encoding: "utf8" }));
        assert.equal(settings, fs.readFileSync(path.join(folder, "expected/KESSMAR2.DAT"), "utf8"), "the calibration's settings");
        // The tones since the click, on the game's clock: the last ones headless played.
        const expected = fs.readFileSync(path.join(folder, "expected/tones.csv"), "utf8").trim().split("\n").slice(1)
            .map(line => line.split(",").map(Number));
        const log = await page.evaluate(() => kessPage.toneLog.map(t => [t.start, t.frequency]));
        assert.ok(log.length >= 100, `tones were played (${log.length})`);
        const tail = expected.slice(-log.length);
        log.forEach(([start, frequency], i) => {
            assert.ok(Math.abs(start - tail[i][0]) < 2e-6 && Math.abs(frequency / tail[i][1] - 1) < 1e-5,
                      `tone ${i} from the end: ${start} s ${frequency} Hz here, ${tail[i][0]} s ${tail[i][1]} Hz headless`);
        });
        // The page recorded what it watched: the same keys at the same polls.
        assert.deepEqual(keyLines(await savedReplay(page)), keyLines(fs.readFileSync(path.join(folder, "replay.kess2"), "latin1")));
        assert.deepEqual(problems, []);
    });

    test("a replay ends on the headless screen and plays on live; one that does not read says why", async t => {
        const folder = path.join(scenarios, "ship-hit");
        const { page, context, problems } = await openGame(browser, server.url);
        t.after(() => context.close());
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");
        await playReplay(page, path.join(folder, "replay.kess2"));
        await waitForRows(page, readPng(path.join(folder, "expected/screen.png")).rgb, 0, height, "the end of the hit", 40000);
        await page.getByText("Watching a replay").waitFor({ state: "hidden" });
        // Live again: F2 starts a new round.
        await press(page, "F2");
        await waitFor(() => playerOnTurn(page), { what: "a new round after the replay" });

        const bad = path.join(os.tmpdir(), `kess-web-bad-${process.pid}.kess2`);
        fs.writeFileSync(bad, "kessomar2-replay format 1 program 1.0.0\ntime 12:00:00\nsettings maybe\n");
        t.after(() => fs.rmSync(bad, { force: true }));
        await playReplay(page, bad);
        await waitFor(() => page.evaluate(() => kessPage.endedStatus === 64), { what: "the replay refused" });
        assert.match(await page.locator("#terminal").innerText(), /The replay does not read: line 3: the settings are not a quoted string/);
        assert.deepEqual(problems, []);
    });

    test("a bad ?time= or ?keys= is said on the page as the window says it, and the game does not start", async t => {
        for (const [query, words] of [
            ["?time=noon", "kessomar2: ?time= takes HH:MM:SS.ss, not 'noon'"],
            ["?keys=Enter%20nokey", "kessomar2: ?keys=: unknown key in key script: 'nokey'"],
            ["?keys=shot:a.png", "kessomar2: ?keys=: shot: and state: are for kessomar2-headless"],
            ["?time=" + "1".repeat(5000) + "%0A", "kessomar2: ?time= takes HH:MM:SS.ss, not '" + "1".repeat(40) + "...'"],
        ]) {
            const { page, context } = await openGame(browser, server.url + query);
            await waitFor(() => page.evaluate(() => kessPage.endedStatus !== null), { what: `the game refusing ${query.slice(0, 30)}` });
            assert.equal(await page.evaluate(() => kessPage.endedStatus), 64);
            assert.ok((await page.locator("#terminal").innerText()).startsWith(words), query.slice(0, 30));
            await page.getByText("Kessomar II did not start").waitFor({ state: "visible" });
            await context.close();
        }
    });

    test("a game played here and saved as a replay plays headless to the same screen", async t => {
        const { page, context, problems } = await openGame(browser, server.url);
        t.after(() => context.close());
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");
        await press(page, "F1", "x", "Enter");
        await waitFor(() => playerOnTurn(page), { what: "the turn message" });
        await press(page, "a", "4", "5", "Enter", "v", "2", "0", "Enter");
        await waitFor(() => page.evaluate(() => kessPage.polls > 0 && !document.getElementById("save-replay").disabled),
                      { what: "Save replay offered" });
        // The page types the pressed keys at its own polls: save until the last one is in.
        const text = await waitFor(async () => {
            const saved = await savedReplay(page);
            return keyLines(saved).length >= 11 ? saved : null;
        }, { what: "the eleven keys in the recording" });
        assert.match(text, /^kessomar2-replay format 1 program /);
        assert.equal(keyLines(text).map(line => line.split(" ")[1]).join(" "), "F1 x Enter a 4 5 Enter v 2 0 Enter");
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kess-web-"));
        t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
        fs.writeFileSync(path.join(dir, "saved.kess2"), text, "latin1");
        const run = spawnSync(headlessProgram, ["--replay", path.join(dir, "saved.kess2"), "--shot", path.join(dir, "end.png")],
                              { encoding: "utf8" });
        assert.equal(run.status, 2, `the saved replay played headless: ${run.stderr}`);
        await waitForRows(page, readPng(path.join(dir, "end.png")).rgb, 0, height, "the headless screen of the saved replay");
        assert.deepEqual(problems, []);
    });

    test("the screen is drawn at a whole-number scale with crisp pixels, black around it", async t => {
        for (const viewport of [{ width: 1400, height: 1050 }, { width: 1000, height: 800 }, { width: 2000, height: 1300 }]) {
            const { page, context } = await openGame(browser, server.url, { viewport, scale: "integer" });
            await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");
            const box = await page.locator("#screen").boundingBox();
            const scale = box.width / width;
            assert.ok(Number.isInteger(scale) && scale >= 1 && box.height === height * scale,
                      `a whole-number scale at ${viewport.width} x ${viewport.height}: ${box.width} x ${box.height}`);
            assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width && box.y + box.height <= viewport.height,
                      "the screen fits the window");
            const side = await page.locator("#side").boundingBox();
            assert.ok((side.y >= box.y + box.height || side.x >= box.x + box.width) &&
                      side.y + side.height <= viewport.height && side.x + side.width <= viewport.width,
                      "the controls are below or beside the screen");
            assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(0, 0, 0)");

            // Every pixel of the game is a scale x scale square of its own colour.
            const file = await keepScreenshot(page, `scale-${viewport.width}`);
            const shot = readPng(file);
            const game = await canvasRows(page);
            let wrong = 0;
            for (let y = 0; y < box.height; y++) {
                for (let x = 0; x < box.width; x++) {
                    const s = ((box.y + y) * shot.width + box.x + x) * 3;
                    const g = (Math.floor(y / scale) * width + Math.floor(x / scale)) * 3;
                    if (shot.rgb[s] !== game[g] || shot.rgb[s + 1] !== game[g + 1] || shot.rgb[s + 2] !== game[g + 2])
                        wrong++;
                }
            }
            assert.equal(wrong, 0, `the page shows the screen pixel for pixel at ${scale}x (see ${file})`);
            await context.close();
        }
    });

    test("the full-screen button fills the screen with the game and gives the keys back to it", async t => {
        const { page, context } = await openGame(browser, server.url);
        t.after(() => context.close());
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");
        await page.getByRole("button", { name: "Full screen" }).click();
        await waitFor(() => page.evaluate(() => document.fullscreenElement?.id === "game"), { what: "full screen" });
        await waitFor(() => page.evaluate(() => document.activeElement?.id === "screen"), { what: "the focus on the screen" });
        await page.getByRole("button", { name: "Leave full screen" }).click();
        await waitFor(() => page.evaluate(() => document.fullscreenElement === null), { what: "the window again" });
        // A click on the game takes the keyboard back after it went elsewhere.
        await page.evaluate(() => document.getElementById("fullscreen").focus());
        await page.locator("#screen").click();
        assert.equal(await page.evaluate(() => document.activeElement?.id), "screen");
        await press(page, "F1");
        await waitForRows(page, headlessScreen("F1").rgb, 0, height, "the help page");
    });

    test("browser keys that would scroll, search or open help stay with the game", async t => {
        const { page, context } = await openGame(browser, server.url);
        t.after(() => context.close());
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");
        const prevented = await page.evaluate(() => {
            const result = {};
            for (const key of ["F1", "F3", "F5", "F10", " ", "Tab", "Backspace", "ArrowDown", "Enter", "a"]) {
                const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
                document.getElementById("screen").dispatchEvent(event);
                result[key] = event.defaultPrevented;
            }
            return result;
        });
        assert.deepEqual(prevented, {
            F1: true, F3: true, F5: true, F10: true, " ": true, Tab: true, Backspace: true, ArrowDown: true,
            Enter: false, a: false,
        });
    });

    test("a fatal message of the game is shown on the page", async t => {
        // A title picture in the game's current directory comes before the embedded one;
        // one too large to load stops the game with its message.
        const { page, context } = await openGame(browser, server.url);
        t.after(() => context.close());
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");
        await page.evaluate(() => new Promise((resolve, reject) => {
            const fs = window.Module.FS;
            fs.writeFile("/save/KessMar2.gph", new Uint8Array(70000));
            fs.syncfs(false, error => (error ? reject(error) : resolve()));
        }));
        await page.reload();
        await waitFor(() => page.evaluate(() => kessPage.endedStatus !== null), { what: "the game to stop" });
        assert.equal(await page.evaluate(() => kessPage.endedStatus), 1);
        assert.match(await page.locator("#terminal").innerText(), /too large/);
        await page.getByText("Kessomar II stopped.").waitFor({ state: "visible" });
    });

    test("a game that cannot load says so instead of showing a blank page", async t => {
        for (const [missing, words] of [["kessomar2.js", /kessomar2\.js did not load/], ["kessomar2.wasm", /could not start/]]) {
            const context = await browser.newContext();
            await context.route(`**/${missing}`, route => route.abort());
            const page = await context.newPage();
            await page.goto(server.url);
            await waitFor(() => page.evaluate(() => kessPage.failure !== null), { what: `the failure without ${missing}` });
            const notice = await page.locator("#notice").innerText();
            assert.match(notice, words);
            assert.ok(await page.locator("#notice").isVisible());
            await context.close();
        }
    });
    test("integer, fit and stretch: the size and place of the screen, sharp, and the choice kept", async t => {
        // 1366 x 768: whole pixels would show 1x in the middle, so fit is the default.
        const viewport = { width: 1366, height: 768 };
        const { page, context } = await openGame(browser, server.url, { viewport });
        t.after(() => context.close());
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");
        const room = await page.locator("#screen-box").boundingBox();
        const shown = async () => {
            const box = await page.locator("#screen").boundingBox();
            const look = await page.evaluate(() => {
                const canvas = document.getElementById("screen");
                return { mode: kessPage.scaleMode, chosen: document.getElementById("scaling").value,
                         width: kessPage.viewCanvas.width, height: kessPage.viewCanvas.height,
                         rendering: getComputedStyle(canvas).imageRendering };
            });
            return { box, ...look };
        };
        // The page's canvas holds the game's frame scaled up by whole numbers, nearest
        // neighbour: every game pixel a block of its own colour.
        const prescaledExactly = () => page.evaluate(() => {
            const canvas = kessPage.viewCanvas;
            const kx = canvas.width / 640, ky = canvas.height / 480;
            const big = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
            const game = kessPage.gameCanvas.getContext("2d").getImageData(0, 0, 640, 480).data;
            let wrong = 0;
            for (let y = 0; y < canvas.height; y++) {
                for (let x = 0; x < canvas.width; x++) {
                    const b = (y * canvas.width + x) * 4, g = (Math.floor(y / ky) * 640 + Math.floor(x / kx)) * 4;
                    if (big[b] !== game[g] || big[b + 1] !== game[g + 1] || big[b + 2] !== game[g + 2])
                        wrong++;
                }
            }
            return wrong;
        });

        let s = await shown();
        const fitScale = Math.min(room.width / width, room.height / height);
        assert.equal(s.mode, "fit");
        assert.equal(s.chosen, "fit", "the control shows the scaling in use");
        assert.ok(Math.abs(s.box.height - Math.floor(height * fitScale)) <= 1 && Math.abs(s.box.width / s.box.height - 4 / 3) < 0.01,
                  `fit fills the room at 4:3: ${s.box.width} x ${s.box.height} in ${room.width} x ${room.height}`);
        assert.ok(Math.abs(s.box.x - (room.x + (room.width - s.box.width) / 2)) <= 1 && s.box.y >= room.y, "fit is centred");
        assert.equal(s.width, width * Math.ceil(fitScale), "fit starts from a whole-number enlargement");
        assert.equal(s.height, height * Math.ceil(fitScale));
        assert.equal(s.rendering, "auto", "and the browser scales that down smoothly");
        assert.equal(await prescaledExactly(), 0, "the enlargement is nearest neighbour");

        await page.selectOption("#scaling", "stretch");
        s = await shown();
        assert.equal(s.mode, "stretch");
        assert.ok(Math.abs(s.box.width - room.width) <= 1 && Math.abs(s.box.height - room.height) <= 1,
                  `stretch fills the room: ${s.box.width} x ${s.box.height}`);
        assert.equal(await prescaledExactly(), 0);
        assert.equal(await page.evaluate(() => document.activeElement?.id), "screen", "the keys go back to the game");

        await page.selectOption("#scaling", "integer");
        s = await shown();
        assert.deepEqual([s.box.width, s.box.height, s.width, s.height, s.rendering], [width, height, width, height, "pixelated"]);

        // The choice outlives a reload.
        await page.reload();
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu after the reload");
        s = await shown();
        assert.equal(s.mode, "integer");
        assert.equal(s.chosen, "integer");
        // The game goes on at the new scale.
        await press(page, "F1");
        await waitForRows(page, headlessScreen("F1").rgb, 0, height, "the help page");
        assert.equal(await prescaledExactly(), 0, "the screen shows the game's frame");
        // What was drawn at whole pixels is in the enlargement too.
        await page.selectOption("#scaling", "fit");
        assert.equal(await prescaledExactly(), 0, "fit after whole pixels");
    });

    test("on a phone the on-screen keys alone play a shot, the screen as large as it can be", async t => {
        const phone = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 };
        const context = await browser.newContext(phone);
        t.after(() => context.close());
        const page = await context.newPage();
        const problems = [];
        page.on("pageerror", error => problems.push(error.message));
        await page.goto(server.url);
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");
        assert.ok(await page.locator("#touch-keys").isVisible(), "a touch screen gets the on-screen keys");
        assert.ok(!(await page.locator("#keys").isVisible()), "the keyboard's key list gives way");
        const labels = await page.locator("#touch-keys button").allInnerTexts();
        assert.deepEqual([...labels].sort(), ["-", ".", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "Enter",
                                              "Esc", "F1", "F2", "F3", "F4", "F10", "Tab", "Fire", "N", "V", "Y", "\u232B",
                                              "\u2190", "\u2192", "Home", "End", "Ins", "Del"].sort());

        const layoutIsRoomy = async orientation => {
            const view = page.viewportSize();
            const screen = await page.locator("#screen").boundingBox();
            const keys = await page.locator("#touch-keys").boundingBox();
            assert.ok(screen.x >= 0 && screen.y >= 0 && screen.x + screen.width <= view.width + 0.5 &&
                      screen.y + screen.height <= view.height + 0.5, `${orientation}: the screen is on the page`);
            const limit = Math.min(view.width, (view.height * 4) / 3);
            assert.ok(orientation === "portrait" ? screen.width >= 0.97 * view.width : screen.height >= 0.97 * view.height,
                      `${orientation}: the screen takes the room (${screen.width} x ${screen.height} of ${view.width} x ${view.height}, at most ${limit} wide)`);
            const apart = orientation === "portrait" ? keys.y >= screen.y + screen.height - 0.5
                                                     : keys.x >= screen.x + screen.width - 0.5;
            assert.ok(apart, `${orientation}: the keys do not cover the screen`);
            assert.ok(keys.x + keys.width <= view.width + 0.5 && keys.y + keys.height <= view.height + 0.5,
                      `${orientation}: the keys are on the page`);
        };
        await layoutIsRoomy("portrait");

        const tap = async (...names) => {
            for (const name of names)
                await page.locator(`#touch-keys button[data-key="${name}"]`).tap();
        };
        await tap("Enter");
        const turn = await waitFor(() => playerOnTurn(page), { what: "the turn message of the first player" });
        const time = headlessTimeFor(turn);
        const edited = "Enter a 4 5 Enter V 2 0 Enter";
        await tap("a", "4", "5", "Enter", "v", "2", "0", "Enter");
        await waitForRows(page, headlessScreen(edited, { time }).rgb, ...statusFrame, "angle 45 and velocity 20");
        // A slip corrected with Backspace, then Esc leaves the value as it was.
        await tap("a", "9", "Backspace", "Escape");
        await waitForRows(page, headlessScreen(edited, { time }).rgb, ...statusFrame, "the values kept after Esc");
        const fieldBefore = await canvasRows(page, ...field);

        // Held sideways, the keys move beside the screen and the game goes on.
        await page.setViewportSize({ width: 844, height: 390 });
        await waitFor(async () => (await page.locator("#screen").boundingBox()).height > 370, { what: "the landscape layout" });
        await layoutIsRoomy("landscape");

        await tap(" ");
        const inFlight = headlessScreen(edited + " Space", { time, midway: true }).rgb;
        await waitForRows(page, inFlight, ...bottomRow, "the flight message", 5000);
        await waitForTheFlightToEnd(page, inFlight, turn, key => tap(key === "any" ? "n" : key));
        assert.ok(differingPixels(await canvasRows(page, ...field), fieldBefore) > 20, "the missile left its trail");
        await tap("Escape");
        await waitFor(async () => pixelsOf(await canvasRows(page, ...bottomRow), white) > 50, { what: "the exit question" });
        await tap("y");
        await waitFor(() => page.evaluate(() => kessPage.endedStatus === 0), { what: "the end of the game" });
        assert.deepEqual(problems, []);
    });

    test("opened as a file, the page says it must be served and how", async t => {
        const context = await browser.newContext();
        t.after(() => context.close());
        const page = await context.newPage();
        const requested = [];
        page.on("request", request => requested.push(request.url()));
        await page.goto("file://" + siteDir + "/index.html");
        await page.getByText("must be served").waitFor({ state: "visible" });
        assert.match(await page.locator("#notice").innerText(), /scripts\/web-serve\.sh/);
        assert.ok(!requested.some(url => url.endsWith("kessomar2.js")), "the page does not try to load the game");
        assert.equal(await page.evaluate(() => kessPage.failure), "opened as a file");
    });
});
