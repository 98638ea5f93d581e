// The page's cost to a player: the bytes it transfers and the time to its first frame,
// over several fresh loads (empty cache, served on 127.0.0.1), then Chromium's CPU per
// state of the game. Run by scripts/web-bench.sh.
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { chromiumFlags, launchBrowser, siteDir, startServer, waitFor } from "./support.mjs";

const loads = Number(process.env.KESS_BENCH_LOADS || 5);
const server = await startServer();
const browser = await launchBrowser();
const browserVersion = browser.version();
const times = [], transfers = [];
let files = [];
try {
    for (let i = 0; i < loads; i++) {
        const context = await browser.newContext({ viewport: { width: 1400, height: 1050 } });
        const page = await context.newPage();
        await page.goto(server.url);
        await waitFor(() => page.evaluate(() => kessPage.firstFrameAt !== null), { timeout: 30000, what: "the first frame" });
        const load = await page.evaluate(() => {
            const entries = [...performance.getEntriesByType("navigation"), ...performance.getEntriesByType("resource")];
            return {
                firstFrame: kessPage.firstFrameAt,
                files: entries.filter(e => e.transferSize > 0)
                    .map(e => ({ name: new URL(e.name).pathname.slice(1) || "index.html", bytes: e.transferSize })),
            };
        });
        times.push(load.firstFrame);
        transfers.push(load.files.reduce((sum, f) => sum + f.bytes, 0));
        files = load.files;
        await context.close();
    }
} finally {
    await browser.close();
    server.stop();
}

// What was measured with: Chromium's version and flags (software compositing on a
// machine without a GPU).
console.log(`Chromium ${browserVersion}, ${chromiumFlags.join(" ")}`);
const kib = bytes => (bytes / 1024).toFixed(1) + " KiB";
const sorted = [...times].sort((a, b) => a - b);
const median = sorted[Math.floor(sorted.length / 2)];
console.log(`files: ${files.map(f => `${f.name} ${kib(f.bytes)}`).join(", ")}`);
const gzipped = files.reduce((sum, f) => {
    const file = path.join(siteDir, f.name);
    return sum + (fs.existsSync(file) ? zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length : f.bytes);
}, 0);
console.log(`total transfer size: ${kib(Math.max(...transfers))} (${Math.max(...transfers)} bytes; ${kib(gzipped)} if the server compressed)`);
console.log(`time to first frame: ${median.toFixed(0)} ms median of ${loads} fresh loads ` +
            `(min ${sorted[0].toFixed(0)}, max ${sorted[sorted.length - 1].toFixed(0)})`);

// What the game costs Chromium per state: CPU of its processes by kind (renderer, GPU,
// audio, the rest) as a share of one core, frames put on the canvas per second, and the
// game's polls per second (in a flight, its steps). Each site given in KESS_BENCH_SITES
// (colon-separated; default the one above) runs the same field and keys as the window's
// benchmark: a settings file with a slow missile (step divisor 150), the clock from
// 10:00:00.00 and Enter at the same poll, so the field is the same every run. Measured
// are the menu, the turn prompt, the angle editor, Red's shot at velocity 50 (on the
// screen for over 14 s) and Green's shot of velocity 0, which only the planets move (for
// over 20 s). Steps per second are the game's polls in a flight (the other states poll
// too, but the menu's polls go to the key script and are not counted). The first flight
// also pays for the browser compiling the flight's code (about 1.5 % of a core in its
// first seconds). KESS_BENCH_ROUNDS (3) rounds, the sites in turn.
const seconds = Number(process.env.KESS_BENCH_SECONDS || 5);
// The menu is measured from 2 s for at most 3.5 s: the scripted Enter comes at 5.84 s.
const menuSeconds = Math.min(seconds, 3.5);
const settings = " 150 \r\n 5494 \r\n 7 \r\n 0 \r\n";
const field = "?time=10:00:00.00&keys=" + encodeURIComponent("wait:5.84 Enter");
const sites = (process.env.KESS_BENCH_SITES || siteDir).split(":");
// KESS_BENCH_SHOTS names a folder for a picture of the page at the end of each state.
const shots = process.env.KESS_BENCH_SHOTS;

function descendants(root) {
    const children = new Map();
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry))
            continue;
        try {
            const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
            const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
            children.set(parent, [...(children.get(parent) || []), Number(entry)]);
        } catch { /* gone meanwhile */ }
    }
    const all = [root];
    for (let i = 0; i < all.length; i++)
        all.push(...(children.get(all[i]) || []));
    return all;
}

function kindOf(pid) {
    try {
        const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
        if (!cmdline.includes("chrom")) return null;   // this program, the web server
        if (cmdline.includes("--type=renderer")) return "renderer";
        if (cmdline.includes("--type=gpu-process")) return "GPU";
        if (cmdline.includes("AudioService")) return "audio";
        return "other";
    } catch {
        return null;
    }
}

function cpuByKind(root) {
    const total = { renderer: 0, GPU: 0, audio: 0, other: 0 };
    for (const pid of descendants(root)) {
        let ns = 0;
        try {
            for (const task of fs.readdirSync(`/proc/${pid}/task`))
                ns += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8").split(" ")[0]);
        } catch { /* gone meanwhile */ }
        const kind = kindOf(pid);
        if (kind)
            total[kind] += ns;
    }
    return total;
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// One round of the states on one site: each state's shares and rates.
async function measureSite(site, round) {
    const siteServer = await startServer(site);
    const siteBrowser = await launchBrowser();
    const root = process.pid;   // Chromium runs below this program
    const results = [];
    try {
        const context = await siteBrowser.newContext({ viewport: { width: 1400, height: 1050 } });
        const page = await context.newPage();
        const started = () => waitFor(() => page.evaluate(() => kessPage.firstFrameAt !== null),
                                      { timeout: 30000, what: "the first frame" });
        // The settings go into the page's stored folder; the game reads them at the next load.
        await page.goto(siteServer.url);
        await started();
        await page.evaluate(text => new Promise((resolve, reject) => {
            const fs = window.Module.FS;
            fs.writeFile("/save/KESSMAR2.DAT", text);
            fs.syncfs(false, error => (error ? reject(error) : resolve()));
        }), settings);
        await page.goto(siteServer.url + field);
        await started();
        const press = async (...keys) => {
            for (const key of keys) {
                await page.keyboard.press(key);
                await sleep(100);
            }
        };
        const measure = async (state, length = seconds) => {
            const counts = () => page.evaluate(() => [kessPage.frames, kessPage.polls ?? NaN]);
            const c0 = cpuByKind(root), [f0, p0] = await counts(), t0 = performance.now();
            await sleep(length * 1000);
            const c1 = cpuByKind(root), [f1, p1] = await counts(), t1 = performance.now();
            if (shots && round === 0)
                await page.screenshot({ path: path.join(shots, `${sites.indexOf(site)}-${state}.png`) });
            const share = kind => (c1[kind] - c0[kind]) / 1e7 / ((t1 - t0) / 1000);
            results.push({ state, renderer: share("renderer"), GPU: share("GPU"), audio: share("audio"),
                           other: share("other"), frames: (f1 - f0) / ((t1 - t0) / 1000),
                           polls: (p1 - p0) / ((t1 - t0) / 1000) });
        };
        await sleep(2000);
        await measure("menu", menuSeconds);
        await sleep(3000);             // the scripted Enter, then the field is drawn
        await measure("turn prompt");
        await press("a");
        await sleep(500);
        await measure("editor");
        await press("0", "Enter", "v", "5", "0", "Enter");
        await sleep(500);
        await press("Space");
        await sleep(1000);             // past the launch sound
        await measure("flight");
        await press("Enter");
        await sleep(1000);
        await press("Space");
        await sleep(1000);
        await measure("flight at rest");
        await context.close();
    } finally {
        await siteBrowser.close();
        siteServer.stop();
    }
    return results;
}

// The sites take turns, round after round, so that what else the machine does meanwhile
// falls on all of them alike; each figure is the median of its rounds.
const rounds = Number(process.env.KESS_BENCH_ROUNDS || 3);
const bySite = sites.map(() => []);
for (let round = 0; round < rounds; round++) {
    for (let i = 0; i < sites.length; i++)
        bySite[i].push(await measureSite(sites[i], round));
}
const medianOf = values => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
console.log(`CPU as a share of one core, the median of ${rounds} round${rounds === 1 ? "" : "s"} (the sites in turn):`);
for (let i = 0; i < sites.length; i++) {
    console.log(`== ${sites[i]}`);
    console.log(`  ${"state".padEnd(16)} ${"renderer %".padStart(10)} ${"GPU %".padStart(7)} ${"audio %".padStart(7)} ` +
                `${"other %".padStart(7)} ${"all %".padStart(7)} ${"frames/s".padStart(8)} ${"steps/s".padStart(7)}`);
    for (const [n, { state }] of bySite[i][0].entries()) {
        const m = key => medianOf(bySite[i].map(results => key === "all"
            ? results[n].renderer + results[n].GPU + results[n].audio + results[n].other : results[n][key]));
        console.log(`  ${state.padEnd(16)} ${m("renderer").toFixed(2).padStart(10)} ${m("GPU").toFixed(2).padStart(7)} ` +
                    `${m("audio").toFixed(2).padStart(7)} ${m("other").toFixed(2).padStart(7)} ${m("all").toFixed(2).padStart(7)} ` +
                    `${m("frames").toFixed(1).padStart(8)} ${state.startsWith("flight") ? m("polls").toFixed(1).padStart(7) : ""}`);
    }
}
