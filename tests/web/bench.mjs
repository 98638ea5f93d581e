// The page's cost to a player: the bytes it transfers and the time to its first frame,
// over several fresh loads (empty cache, served on 127.0.0.1). Run by scripts/web-bench.sh.
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { launchBrowser, siteDir, startServer, waitFor } from "./support.mjs";

const loads = Number(process.env.KESS_BENCH_LOADS || 5);
const server = await startServer();
const browser = await launchBrowser();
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
