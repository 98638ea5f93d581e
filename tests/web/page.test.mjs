// The page around the game: at a phone's size and at the common screen sizes nothing lies
// over the screen (a replay's note, the hint, the key help), and the screen gets all the
// room the controls leave; the page installs as an app (manifest, icons, favicon) and a
// reload without network plays; the server sends the site compressed.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { describe, test } from "node:test";
import {
    headlessProgram, headlessScreen, height, keepScreenshot, playerOnTurn, press, serveAndBrowse, siteDir, waitFor, waitForRows,
} from "./support.mjs";

const scenarios = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../scenarios");

let server, browser;
serveAndBrowse((s, b) => { server = s; browser = b; });

// Every element shown on the page that overlaps the screen, by name (the screen, what
// holds it, and the notice of a game that loads or has ended aside), and where they are.
// The screen follows a change of its room before the next frame is drawn: the check looks
// at the frame after the one in which the page changed.
function overlapsOfTheScreen(page) {
    return page.evaluate(async () => {
        await new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const screen = document.getElementById("screen");
        const s = screen.getBoundingClientRect();
        const notice = document.getElementById("notice");
        const over = [];
        for (const element of document.body.querySelectorAll("*")) {
            if (element === screen || element.contains(screen) || notice.contains(element) ||
                element.closest("select, script, noscript"))
                continue;
            const r = element.getBoundingClientRect();
            if (r.width === 0 || r.height === 0 || getComputedStyle(element).visibility !== "visible")
                continue;
            const x = Math.min(r.right, s.right) - Math.max(r.left, s.left);
            const y = Math.min(r.bottom, s.bottom) - Math.max(r.top, s.top);
            if (x > 0.5 && y > 0.5)
                over.push(`${element.tagName.toLowerCase()}#${element.id || element.parentElement.id} ` +
                          `at ${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`);
        }
        return { over, screen: { x: s.left, y: s.top, width: s.width, height: s.height } };
    });
}

describe("the page", () => {
    const phone = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 };
    const sizes = [
        ["a phone", phone],
        ["1024 x 768", { viewport: { width: 1024, height: 768 } }],
        ["1280 x 800", { viewport: { width: 1280, height: 800 } }],
        ["1366 x 768", { viewport: { width: 1366, height: 768 } }],
        ["1920 x 1080", { viewport: { width: 1920, height: 1080 } }],
        ["a phone sideways", { ...phone, viewport: { width: 844, height: 390 } }],
        ["3840 x 2160", { viewport: { width: 3840, height: 2160 } }],
    ];
    const replay = fs.readFileSync(path.join(scenarios, "flights-and-craters/replay.kess2"), "latin1");

    test("nothing lies over the screen, in fit and stretch, while a replay plays, and the screen takes the room", async t => {
        for (const [name, options] of sizes) {
            const context = await browser.newContext(options);
            t.after(() => context.close());
            await context.addInitScript(text => {
                if (!sessionStorage.getItem("kessomar2.seen")) {
                    sessionStorage.setItem("kessomar2.seen", "yes");
                    sessionStorage.setItem("kessomar2.replay", text);
                }
            }, replay);
            const page = await context.newPage();
            await page.goto(server.url);
            await page.locator("#replay-note").waitFor({ state: "visible" });
            await waitFor(() => page.evaluate(() => kessPage.frames > 0), { what: "the first frame" });
            const view = options.viewport;
            for (const scale of ["fit", "stretch"]) {
                await page.selectOption("#scaling", scale);
                const where = `${name}, ${scale}`;
                const check = async state => {
                    const { over, screen } = await overlapsOfTheScreen(page);
                    const file = over.length ? await keepScreenshot(page, `overlap-${view.width}-${scale}`) : "";
                    assert.deepEqual(over, [], `${where}, ${state}: over the screen (see ${file})`);
                    assert.ok(screen.x >= 0 && screen.y >= 0 && screen.x + screen.width <= view.width + 0.5 &&
                              screen.y + screen.height <= view.height + 0.5, `${where}: the screen is on the page`);
                    return screen;
                };
                const screen = await check("a replay playing");
                const room = await page.locator("#screen-box").boundingBox();
                const side = await page.locator("#side").boundingBox();
                if (scale === "stretch") {
                    assert.ok(Math.abs(screen.width - room.width) <= 1 && Math.abs(screen.height - room.height) <= 1,
                              `${where}: stretch fills the room`);
                }
                if (options === phone) {
                    // Upright: as wide as the phone, the keys below it, and a word about turning it.
                    assert.ok(screen.width >= view.width - 1, `${where}: the screen is as wide as the phone (${screen.width})`);
                    assert.ok(side.y >= screen.y + screen.height - 0.5, `${where}: the keys are below the screen`);
                    assert.ok(await page.getByText("Turn the phone sideways").isVisible(), "the page suggests landscape");
                } else if (view.width - view.height * 4 / 3 >= 200) {
                    // Wider than 4:3: the controls beside, the screen the whole height in fit.
                    assert.ok(side.x >= screen.x + screen.width - 0.5, `${where}: the controls are beside the screen`);
                    if (scale === "fit")
                        assert.ok(screen.height >= view.height - 1, `${where}: fit takes the whole height (${screen.height})`);
                } else {
                    // 4:3: the controls below in what they need, the key help folded away until asked for.
                    assert.ok(room.height + side.height >= view.height - 1 && side.height <= 0.15 * view.height,
                              `${where}: the controls take ${side.height} of ${view.height}`);
                    assert.ok(!(await page.locator("#keys").isVisible()), `${where}: the key help is folded`);
                    await page.getByRole("button", { name: "Key help" }).click();
                    assert.ok(await page.locator("#keys").isVisible(), `${where}: the key help unfolds`);
                    await waitFor(async () => (await page.locator("#screen").boundingBox()).height < screen.height,
                                  { what: `${where}: the screen making room for the key help` });
                    await check("the key help shown");
                    await page.getByRole("button", { name: "Key help" }).click();
                }
                // The hint that the game has lost the keyboard.
                await page.locator("#fullscreen").focus();
                assert.ok(options.hasTouch || await page.locator("#hint").isVisible(), `${where}: the hint shows`);
                await check("the hint shown");
                await page.locator("#screen").focus();
            }
            assert.ok(await page.locator("#replay-note").isVisible(), `${name}: the replay still played throughout`);
            await context.close();
        }
    });

    test("the touch pad has every key the game reads, and a key is held while it is touched", async t => {
        const context = await browser.newContext(phone);
        t.after(() => context.close());
        const page = await context.newPage();
        await page.goto(server.url);
        await waitForRows(page, headlessScreen("").rgb, 0, height, "the menu");
        const keys = await page.locator("#touch-keys button").evaluateAll(buttons => buttons.map(b => b.dataset.key));
        const read = ["F1", "F2", "F3", "F4", "F10", "Escape", "Tab", "Backspace", "Enter", " ", "ArrowLeft", "ArrowRight",
                      "Home", "End", "Insert", "Delete", "a", "v", "y", "n", "-", ".", ..."0123456789"];
        assert.deepEqual([...keys].sort(), [...read].sort());

        const tab = page.locator('#touch-keys button[data-key="Tab"]');
        await tab.dispatchEvent("pointerdown");
        assert.equal(await page.evaluate(() => kessPage.fastHeld), true, "Tab held");
        await tab.dispatchEvent("pointerup");
        assert.equal(await page.evaluate(() => kessPage.fastHeld), false, "Tab let go");

        // The field editor's keys: the cursor moved, a character deleted and one inserted.
        const tap = async (...names) => {
            for (const name of names)
                await page.locator(`#touch-keys button[data-key="${name}"]`).tap();
        };
        await tap("Enter");
        const turn = await waitFor(() => playerOnTurn(page), { what: "the turn message" });
        let time = null;
        for (let second = 0; second < 60 && !time; second++) {
            const candidate = `12:00:${String(second).padStart(2, "0")}.00`;
            if (headlessScreen("Enter", { time: candidate }).state.turn === turn)
                time = candidate;
        }
        await tap("a", "4", "5", "ArrowLeft", "Home", "Delete", "End", "Insert", "3", "ArrowRight", "Backspace", "Enter");
        const expected = headlessScreen("Enter a 4 5 Left Home Del End Ins 3 Right Backspace Enter", { time }).rgb;
        await waitForRows(page, expected, 0, 54, "the angle after the editing keys");
    });

    test("it installs as an app: manifest, icons from the game's drawing, a favicon", async t => {
        const context = await browser.newContext();
        t.after(() => context.close());
        const page = await context.newPage();
        await page.goto(server.url);
        const found = await page.evaluate(async () => {
            const link = document.querySelector('link[rel="manifest"]');
            const manifest = await (await fetch(link.href)).json();
            const size = async href => {
                const response = await fetch(new URL(href, link.href));
                const bytes = new DataView(await response.arrayBuffer());
                return { type: response.headers.get("content-type"), width: bytes.getUint32(16), height: bytes.getUint32(20) };
            };
            const icons = [];
            for (const icon of manifest.icons)
                icons.push({ sizes: icon.sizes, ...(await size(icon.src)) });
            const favicon = await size(document.querySelector('link[rel="icon"]').href);
            return { manifest, icons, favicon };
        });
        assert.equal(found.manifest.name, "Kessomar II");
        assert.equal(found.manifest.display, "standalone");
        assert.equal(found.manifest.orientation, "landscape");
        assert.ok(found.icons.some(icon => icon.sizes === "512x512") && found.icons.some(icon => icon.sizes === "192x192"));
        for (const icon of found.icons)
            assert.deepEqual([icon.type, `${icon.width}x${icon.height}`], ["image/png", icon.sizes]);
        assert.deepEqual(found.favicon, { type: "image/png", width: 32, height: 32 });
        // The icons are the desktop's, drawn from the game's ship.
        const desktop = path.join(path.dirname(headlessProgram), "icons/kessomar2-32.png");
        if (fs.existsSync(desktop))
            assert.deepEqual(fs.readFileSync(path.join(siteDir, "icons/kessomar2-32.png")), fs.readFileSync(desktop));
    });

    test("after one visit the page plays without a network", async t => {
        const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
        t.after(() => context.close());
        const page = await context.newPage();
        const problems = [];
        page.on("pageerror", error => problems.push(error.message));
        await page.goto(server.url);
        const menu = headlessScreen("").rgb;
        await waitForRows(page, menu, 0, height, "the menu");
        await waitFor(() => page.evaluate(async () => {
            const registration = await navigator.serviceWorker.getRegistration();
            return registration?.active?.state === "activated" && navigator.serviceWorker.controller !== null;
        }), { what: "the service worker in charge of the page" });

        await context.setOffline(true);
        await page.reload();
        await waitForRows(page, menu, 0, height, "the menu, offline");
        await press(page, "Enter");
        await waitFor(() => playerOnTurn(page), { what: "a game started offline" });
        assert.deepEqual(problems, []);
    });

    test("the server sends the site compressed to a browser that accepts it", async () => {
        const get = (file, headers) => new Promise((resolve, reject) => {
            http.get(new URL(file, server.url), { headers }, response => {
                const chunks = [];
                response.on("data", chunk => chunks.push(chunk));
                response.on("end", () => resolve({ headers: response.headers, body: Buffer.concat(chunks) }));
            }).on("error", reject);
        });
        for (const [file, type] of [["kessomar2.wasm", "application/wasm"], ["kessomar2.js", "text/javascript"],
                                    ["", "text/html"], ["manifest.webmanifest", "application/manifest+json"]]) {
            const original = fs.readFileSync(path.join(siteDir, file || "index.html"));
            const packed = await get(file, { "Accept-Encoding": "gzip, deflate, br" });
            assert.equal(packed.headers["content-encoding"], "gzip", `${file || "/"} comes compressed`);
            assert.ok(packed.headers["content-type"].startsWith(type), `${file || "/"} is ${packed.headers["content-type"]}`);
            assert.deepEqual(zlib.gunzipSync(packed.body), original);
            if (file === "kessomar2.wasm")
                assert.ok(packed.body.length < original.length / 2, `the program comes to ${packed.body.length} of ${original.length} bytes`);
            const plain = await get(file, {});
            assert.equal(plain.headers["content-encoding"], undefined);
            assert.deepEqual(plain.body, original);
        }
    });
});
