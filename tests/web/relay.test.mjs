// The page through the relay: a local cluster of scripts/relay.sh, which the site's
// relay.json names (given here by the test, as a deployment writes it). A headless host's
// match is joined by a page with its invite code and watched by another; then two pages
// play a match, one hosting and one joining with the code, and the guest's node dies in the
// middle. The computer plays every side; each run ends on the same game everywhere:
// recordings and final screens.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { canvasRows, differingPixels, headlessProgram, openGame, readPng, serveAndBrowse, waitFor } from "./support.mjs";

const relayScript = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../scripts/relay.sh");
const haveRelay = spawnSync("sh", ["-c", "command -v nats-server"]).status === 0;

let server, browser;
serveAndBrowse((s, b) => { server = s; browser = b; });

// One cluster for the file, stopped at its end (and by its own watchdog after 10 minutes).
let relayDir = "", relayEnv = {}, keys = {};
before(() => {
    if (!haveRelay)
        return;
    relayDir = fs.mkdtempSync(path.join(os.tmpdir(), "kess-web-relay-"));
    const started = spawnSync(relayScript, ["start", relayDir, "600"], { encoding: "utf8", timeout: 60000 });
    assert.equal(started.status, 0, started.stderr);
    for (const line of fs.readFileSync(path.join(relayDir, "relay.env"), "utf8").split("\n")) {
        const eq = line.indexOf("=");
        if (eq > 0)
            relayEnv[line.slice(0, eq)] = line.slice(eq + 1);
    }
    for (const [role, name] of [["player", "KESS_RELAY_CREDENTIALS"], ["watcher", "KESS_RELAY_WATCHER_CREDENTIALS"]]) {
        const [user, password] = fs.readFileSync(relayEnv[name], "utf8").split("\n");
        keys[role] = { user, password };
    }
});
after(() => {
    if (relayDir) {
        spawnSync(relayScript, ["stop", relayDir], { timeout: 60000 });
        fs.rmSync(relayDir, { recursive: true, force: true });
    }
});

// A page of its own on the site, whose relay.json names the cluster and holds the keys
// given; the computer plays the side given (a page's choice, kept before the game starts).
async function relayPage(t, query, { opponent = "none", config = {}, typedKey = "" } = {}) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1050 }, serviceWorkers: "block" });
    t.after(() => context.close());
    const relayJson = { servers: relayEnv.KESS_RELAY_WS.split(","), player: keys.player, watcher: keys.watcher, ...config };
    await context.route("**/relay.json", route => route.fulfill({ contentType: "application/json",
                                                                   body: JSON.stringify(relayJson) }));
    await context.addInitScript(([side, key]) => {
        localStorage.setItem("kessomar2.opponent", side);
        if (key)
            sessionStorage.setItem("kessomar2.relay-key", key);
    }, [opponent, typedKey]);
    return openGame(browser, `${server.url}${query}`, { context });
}

// kessomar2-headless through the relay, once it printed its invite code.
async function headlessHost(t, dir, args) {
    const host = spawn(headlessProgram, ["--dir", dir, "--relay", relayEnv.KESS_RELAY_URLS, ...args],
                       { stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, KESS_RELAY_KEY: relayEnv.KESS_RELAY_CREDENTIALS } });
    let errors = "";
    host.stderr.on("data", chunk => { errors += chunk; });
    const ended = new Promise(resolve => host.on("exit", status => resolve(status)));
    t.after(() => host.kill());
    const code = await new Promise((resolve, reject) => {
        let output = "";
        const timer = setTimeout(() => reject(new Error("the host printed no invite code: " + errors)), 30000);
        host.stdout.on("data", chunk => {
            output += chunk;
            if (output.includes("\n")) {
                clearTimeout(timer);
                resolve(output.split("\n")[0].trim());
            }
        });
    });
    return { code, ended, errors: () => errors };
}

const keyLines = text => text.split("\n").filter(line => !line.startsWith("#")).join("\n");
const ended = page => page.evaluate(() => kessPage.endedStatus);
const netNote = page => page.locator("#net-note").innerText().catch(() => "");
const recording = page => page.evaluate(() => kessPage.recordingPath &&
    new TextDecoder("latin1").decode(window.Module.FS.readFile(kessPage.recordingPath)));
const shots = text => (keyLines(text || "").match(/^\d+ Space$/gm) || []).length;

describe("the page through the relay", { skip: !haveRelay && "nats-server is not installed" }, () => {
    test("joins and watches a headless host's match by its invite code", async t => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kess-web-relay-host-"));
        t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
        fs.mkdirSync(path.join(dir, "host"));
        const record = path.join(dir, "host.kess2"), shot = path.join(dir, "host.png");
        // At this time of day both sides shoot within the first 40 s.
        const host = await headlessHost(t, path.join(dir, "host"), [
            "--time", "11:00:00.00", "--keys", "Enter", "--opponent", "red", "--idle", "40",
            "--record", record, "--shot", shot]);
        assert.match(host.code, /^[2-9A-HJKMNP-Z]{5}-[2-9A-HJKMNP-Z]{5}$/);

        // The code after # never reaches the site's server; the watcher's is in the query.
        // Either way it leaves the address bar at once.
        const guest = await relayPage(t, `?join=relay#${host.code}`, { opponent: "green" });
        const watcher = await relayPage(t, `?watch=${host.code}`);
        for (const { page } of [guest, watcher]) {
            const address = await page.evaluate(() => location.href);
            assert.ok(!address.includes(host.code.slice(0, 5)), address);
        }

        try {
            await waitFor(async () => (await ended(guest.page)) !== null && (await ended(watcher.page)) !== null,
                          { timeout: 240000, interval: 500, what: "the end of the match on both pages" });
        } catch (error) {
            throw new Error(`${error.message}; host: ${host.errors()}; pages: ${await netNote(guest.page)} / ` +
                            `${await netNote(watcher.page)}`);
        }
        assert.equal(await host.ended, 2, host.errors());
        const hostKeys = keyLines(fs.readFileSync(record, "latin1"));
        assert.ok(shots(hostKeys) >= 2, "a shot (Space) each:\n" + hostKeys);
        const hostScreen = readPng(shot).rgb;
        for (const [name, { page, problems }] of [["guest", guest], ["watcher", watcher]]) {
            assert.equal(await ended(page), 2, await netNote(page));
            assert.equal(keyLines(await recording(page)), hostKeys, `the ${name}'s recording holds the host's keys`);
            assert.equal(differingPixels(await canvasRows(page), hostScreen), 0, `the ${name}'s screen is the host's`);
            assert.deepEqual(problems, []);
        }
    });

    test("two pages play a match: one hosts and shows its code, the other joins with it", async t => {
        // The guest's site publishes no players' key: the player typed it into the page.
        const host = await relayPage(t, "?host=relay&time=11:00:00.00&keys=Enter", { opponent: "red" });
        const code = await waitFor(async () => {
            const text = await host.page.locator("#relay-code").innerText().catch(() => "");
            return /^[2-9A-Z]{5}-[2-9A-Z]{5}$/.test(text) && text;
        }, { timeout: 30000, what: async () => `the invite code (${await netNote(host.page)})` });
        const shown = await host.page.locator("#relay-address").innerText();
        assert.equal(shown, `${server.url}?join=relay#${code}`);
        const guest = await relayPage(t, `?join=relay#${code}`, {
            opponent: "green", config: { player: undefined }, typedKey: `${keys.player.user}:${keys.player.password}` });

        // After the host's first shot the guest's node dies: the page goes on through another.
        await waitFor(async () => shots(await recording(host.page)) >= 1, { timeout: 120000, interval: 250,
                                                                            what: "the host's first shot" });
        const node = relayEnv.KESS_RELAY_WS.split(",").indexOf(`ws://${await guest.page.evaluate(() => kessRelay.server())}`) + 1;
        assert.ok(node >= 1, "the guest's node");
        assert.equal(spawnSync(relayScript, ["kill", relayDir, String(node)]).status, 0);
        // A shot each, then the host leaves: both runs end at the same poll.
        await waitFor(async () => shots(await recording(host.page)) >= 2 && shots(await recording(guest.page)) >= 2,
                      { timeout: 180000, interval: 500, what: async () => `a shot each (${await netNote(host.page)} / ` +
                                                                          `${await netNote(guest.page)})` });
        await host.page.locator("#net-leave").click();
        await waitFor(async () => (await ended(host.page)) !== null && (await ended(guest.page)) !== null,
                      { timeout: 60000, interval: 250, what: "the end on both pages" });
        assert.equal(await ended(guest.page), 2, await netNote(guest.page));
        assert.equal(keyLines(await recording(guest.page)), keyLines(await recording(host.page)));
        assert.equal(differingPixels(await canvasRows(guest.page), await canvasRows(host.page)), 0);
        assert.deepEqual([...host.problems, ...guest.problems], []);
    });
});
