// What the browser tests share: the static server, Chromium, reading the canvas, PNG
// files of the headless program, and waiting for the screen to show something.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
export const siteDir = path.resolve(root, process.env.KESS_WEB_SITE || "build-web/site");
export const headlessProgram = path.resolve(root, process.env.KESS_HEADLESS || "build/kessomar2-headless");

export const width = 640, height = 480;

// Chromium from PATH, with nothing of its own reaching out to the network.
export const chromiumFlags = [
    "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync",
];

function chromiumPath() {
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
        for (const name of ["chromium", "chromium-browser"]) {
            const candidate = path.join(dir, name);
            if (fs.existsSync(candidate))
                return candidate;
        }
    }
    throw new Error("chromium is not on PATH");
}

export function launchBrowser() {
    return chromium.launch({ executablePath: chromiumPath(), args: chromiumFlags });
}

// The site's server of scripts/web-serve.sh (scripts/web-server.py) on 127.0.0.1, on a free port.
// One server and one browser for a whole test file, handed to keep once they are up and
// closed when the file's tests are done.
export function serveAndBrowse(keep) {
    let server, browser;
    before(async () => {
        server = await startServer();
        browser = await launchBrowser();
        keep(server, browser);
    });
    after(async () => {
        await browser?.close();
        server?.stop();
    });
}

export async function startServer(dir = siteDir) {
    if (!fs.existsSync(path.join(dir, "index.html")))
        throw new Error(`no built site in ${dir}: run scripts/web-build.sh first`);
    const server = spawn("python3", ["-u", path.join(root, "scripts/web-server.py"), dir, "0"],
                         { stdio: ["ignore", "pipe", "pipe"] });
    const port = await new Promise((resolve, reject) => {
        let output = "";
        const timer = setTimeout(() => reject(new Error("the static server did not start: " + output)), 10000);
        server.stdout.on("data", chunk => {
            output += chunk;
            const m = output.match(/port (\d+)/);
            if (m) {
                clearTimeout(timer);
                resolve(Number(m[1]));
            }
        });
        server.on("exit", code => reject(new Error(`the static server ended (${code}): ${output}`)));
    });
    server.stderr.resume();   // request log
    return { url: `http://127.0.0.1:${port}/`, stop: () => server.kill() };
}

// A fresh page on the game (own storage unless a context is given), screen focused.
// scale: a scaling the player chose before the page opened; options: more of the context's.
export async function openGame(browser, url, { context = null, viewport = { width: 1400, height: 1050 },
                                              scale = null, options = {} } = {}) {
    const ownContext = context || await browser.newContext({ viewport, ...options });
    if (scale)
        await ownContext.addInitScript(mode => localStorage.setItem("kessomar2.scale", mode), scale);
    const page = await ownContext.newPage();
    const problems = [];
    page.on("pageerror", error => problems.push(error.message));
    await page.goto(url);
    return { page, context: ownContext, problems };
}

// Pixel rows y0..y1-1 of the game's 640 x 480 frame as RGB bytes, read back from the page
// (the canvas on the page shows it scaled).
export async function canvasRows(page, y0 = 0, y1 = height) {
    const base64 = await page.evaluate(([top, bottom]) => {
        const canvas = kessPage.gameCanvas;
        const rgba = canvas.getContext("2d").getImageData(0, top, canvas.width, bottom - top).data;
        let binary = "";
        for (let i = 0; i < rgba.length; i += 4)
            binary += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
        return btoa(binary);
    }, [y0, y1]);
    return Buffer.from(base64, "base64");
}

// RGB bytes of an 8-bit RGB or RGBA PNG, non-interlaced (what libpng and Chromium write).
export function readPng(file) {
    const data = fs.readFileSync(file);
    let pos = 8, pngWidth = 0, pngHeight = 0, colourType = 0;
    const idat = [];
    while (pos < data.length) {
        const length = data.readUInt32BE(pos);
        const type = data.toString("latin1", pos + 4, pos + 8);
        const body = data.subarray(pos + 8, pos + 8 + length);
        if (type === "IHDR") {
            pngWidth = body.readUInt32BE(0);
            pngHeight = body.readUInt32BE(4);
            colourType = body[9];
            if (body[8] !== 8 || (colourType !== 2 && colourType !== 6) || body[12] !== 0)
                throw new Error(`${file}: only 8-bit RGB or RGBA PNG files are read here`);
        } else if (type === "IDAT") {
            idat.push(body);
        }
        pos += 12 + length;
    }
    const channels = colourType === 6 ? 4 : 3;
    const raw = zlib.inflateSync(Buffer.concat(idat));
    const stride = pngWidth * channels;
    const pixels = Buffer.alloc(pngHeight * stride);
    for (let y = 0; y < pngHeight; y++) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const out = pixels.subarray(y * stride, (y + 1) * stride);
        const above = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
        for (let i = 0; i < stride; i++) {
            const a = i >= channels ? out[i - channels] : 0, b = above[i];
            const c = i >= channels ? above[i - channels] : 0;
            let predicted = 0;
            if (filter === 1) predicted = a;
            else if (filter === 2) predicted = b;
            else if (filter === 3) predicted = (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            out[i] = (line[i] + predicted) & 0xff;
        }
    }
    if (channels === 3)
        return { width: pngWidth, height: pngHeight, rgb: pixels };
    const rgb = Buffer.alloc(pngWidth * pngHeight * 3);
    for (let i = 0, j = 0; i < pixels.length; i += 4, j += 3)
        pixels.copy(rgb, j, i, i + 3);
    return { width: pngWidth, height: pngHeight, rgb };
}

// The screen of kessomar2-headless after a key script, as RGB bytes (and its state at the
// end). With midway, the screen is the one at the first poll after the keys (a flight).
// idle: virtual seconds the run goes on after the last key.
export function headlessScreen(keys, { time = "12:00:00.00", midway = false, idle = 0.5 } = {}) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kess-web-"));
    try {
        const shot = path.join(dir, "screen.png"), state = path.join(dir, "state.json");
        const script = midway ? `${keys} shot:${path.join(dir, "midway.png")}` : keys;
        const run = spawnSync(headlessProgram, ["--dir", dir, "--time", time, "--keys", script, "--idle", String(idle),
                                                "--shot", shot, "--state", state], { encoding: "utf8" });
        if (run.error)
            throw run.error;
        if (run.status !== 0 && run.status !== 2)
            throw new Error(`kessomar2-headless --keys "${keys}" ended with ${run.status}: ${run.stderr}`);
        const png = readPng(midway ? path.join(dir, "midway.png") : shot);
        return { rgb: png.rgb, state: JSON.parse(fs.readFileSync(state, "utf8")) };
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

export function rows(rgb, y0, y1) {
    return rgb.subarray(y0 * width * 3, y1 * width * 3);
}

// How many pixels two RGB images differ in.
export function differingPixels(a, b) {
    let count = 0;
    for (let i = 0; i < a.length; i += 3) {
        if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2])
            count++;
    }
    return count + Math.abs(a.length - b.length) / 3;
}

// How many pixels of an RGB image have the given colour.
export function pixelsOf(rgb, [r, g, b]) {
    let count = 0;
    for (let i = 0; i < rgb.length; i += 3) {
        if (rgb[i] === r && rgb[i + 1] === g && rgb[i + 2] === b)
            count++;
    }
    return count;
}

// Polls until check() gives something truthy; fails with what describe() says otherwise.
export async function waitFor(check, { timeout = 15000, interval = 100, what = "the screen" } = {}) {
    const end = Date.now() + timeout;
    let last;
    for (;;) {
        last = await check();
        if (last)
            return last;
        if (Date.now() > end)
            throw new Error(`timed out waiting for ${typeof what === "function" ? await what() : what}`);
        await new Promise(resolve => setTimeout(resolve, interval));
    }
}

// Waits until canvas rows y0..y1-1 equal the same rows of an expected screen.
export async function waitForRows(page, expected, y0, y1, what, timeout = 15000) {
    const want = rows(expected, y0, y1);
    let differing = -1;
    await waitFor(async () => {
        differing = differingPixels(await canvasRows(page, y0, y1), want);
        return differing === 0;
    }, { timeout, what: () => `${what} (rows ${y0}..${y1 - 1}; ${differing} pixels differ)` });
}

// Writes what the canvas shows, for a person to look at after a failure.
export async function keepScreenshot(page, name) {
    const file = path.join(os.tmpdir(), `kess-web-${name}.png`);
    await page.screenshot({ path: file }).catch(() => {});
    return file;
}

// Standard palette colours the checks look for, and the bottom text row's pixel rows.
export const red = [170, 0, 0], green = [0, 170, 0], white = [255, 255, 255];
export const bottomRow = [464, 480];

// The player on turn, from the colour of the turn message on the bottom row.
export async function playerOnTurn(page) {
    const band = await canvasRows(page, ...bottomRow);
    const reds = pixelsOf(band, red), greens = pixelsOf(band, green);
    return reds > 50 && greens === 0 ? "R" : greens > 50 && reds === 0 ? "G" : null;
}

// Waits out a missile's flight: until the other player's turn or the end of the round.
// pressKey("Enter") stops a missile that flies too long; pressKey("any") answers a message
// that waits for a key ("It's gone ...", "... ran out of gas").
export async function waitForTheFlightToEnd(page, inFlight, turn, pressKey) {
    const flightMessage = rows(inFlight, ...bottomRow);
    const other = turn === "R" ? green : red;
    const flightStarted = Date.now();
    let stopped = false;
    await waitFor(async () => {
        const band = await canvasRows(page, ...bottomRow);
        if (differingPixels(band, flightMessage) === 0) {
            // A missile caught in an orbit could fly for minutes: Enter ends it.
            if (!stopped && Date.now() - flightStarted > 20000) {
                await pressKey("Enter");
                stopped = true;
            }
            return false;
        }
        if (pixelsOf(band, other) > 50 || pixelsOf(band, white) > 50)
            return true;
        await pressKey("any");
        return false;
    }, { timeout: 60000, what: "the end of the flight" });
}

export async function press(page, ...keys) {
    for (const key of keys)
        await page.keyboard.press(key);
}

