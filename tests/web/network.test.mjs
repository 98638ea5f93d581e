// The page in a network game against kessomar2-headless: it joins with the invitation
// (its secret in the address's fragment, which the page takes out of the address bar),
// the computer plays each side on its own machine, and both sides end on the same game,
// the guest's page reloaded on the way; a watcher page follows it too, through a link
// that is cut. A wrong secret and a host of another version are refused
// with a line on the page.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { canvasRows, differingPixels, headlessProgram, openGame, readPng, serveAndBrowse, waitFor } from "./support.mjs";

let server, browser;
serveAndBrowse((s, b) => { server = s; browser = b; });

// kessomar2-headless hosting on 127.0.0.1 with the given arguments (its player's folder,
// which keeps the hosted game, in dir too), once its invitation is printed; killed when
// the test is done (a host still waiting for its guest ends at its first poll).
async function startHost(t, dir, args) {
    const host = spawn(headlessProgram, ["--dir", dir, "--host", "127.0.0.1:0", ...args],
                       { stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, XDG_DATA_HOME: dir } });
    let errors = "";
    host.stderr.on("data", chunk => { errors += chunk; });
    const ended = new Promise(resolve => host.on("exit", status => resolve(status)));
    t.after(() => host.kill("SIGKILL"));
    const invitation = await new Promise((resolve, reject) => {
        let output = "";
        const timer = setTimeout(() => reject(new Error("the host printed no invitation: " + errors)), 10000);
        host.stdout.on("data", chunk => {
            output += chunk;
            if (output.includes("\n")) {
                clearTimeout(timer);
                resolve(output.split("\n")[0]);
            }
        });
    });
    return { invitation, ended, errors: () => errors };
}

// A proxy on 127.0.0.1 to the invitation's host that cuts every connection when told to:
// the invitation through it, the number of connections made, and cut().
async function cuttingProxy(t, invitation) {
    const port = Number(/:(\d+)\//.exec(invitation)[1]);
    const drops = [];
    let connections = 0;
    const proxy = net.createServer(client => {
        connections++;
        const host = net.connect(port, "127.0.0.1");
        client.pipe(host);
        host.pipe(client);
        const drop = () => {
            client.destroy();
            host.destroy();
        };
        for (const end of [client, host]) {
            end.on("error", drop);
            end.on("close", drop);
        }
        drops.push(drop);
    });
    await new Promise(resolve => proxy.listen(0, "127.0.0.1", resolve));
    t.after(() => {
        for (const drop of drops)
            drop();
        proxy.close();
    });
    return {
        invitation: invitation.replace(`:${port}/`, `:${proxy.address().port}/`),
        connections: () => connections,
        cut: () => drops.splice(0).forEach(drop => drop()),
    };
}

// The lines of a recording that the game's keys make (not the # comments).
const keyLines = text => text.split("\n").filter(line => !line.startsWith("#")).join("\n");

// The page on an invitation typed into the address as it is (the secret after #), the
// computer playing the side chosen before the page opened.
async function pageOn(t, mode, invitation, opponent = "none") {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1050 } });
    t.after(() => context.close());
    await context.addInitScript(side => localStorage.setItem("kessomar2.opponent", side), opponent);
    const { page, problems } = await openGame(browser, `${server.url}?${mode}=${invitation}`, { context });
    return { page, problems };
}

const ended = page => page.evaluate(() => kessPage.endedStatus);
const netNote = page => page.locator("#net-note").innerText();

describe("the page in a network game", () => {
    test("joins a headless host, each side's computer shoots, and both end on the same game", async t => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kess-web-net-"));
        t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
        fs.mkdirSync(path.join(dir, "host"));
        const record = path.join(dir, "host.kess2"), shot = path.join(dir, "host.png");
        // At this time of day both sides shoot within the first 40 s.
        const host = await startHost(t, path.join(dir, "host"), [
            "--time", "11:00:00.00", "--keys", "Enter", "--opponent", "red", "--idle", "40",
            "--record", record, "--shot", shot]);
        const secret = host.invitation.split("#")[1];

        const guest = await pageOn(t, "join", host.invitation, "green");
        // The watcher's invitation encoded, its secret in the query, through a link that is
        // cut once.
        const proxy = await cuttingProxy(t, host.invitation);
        const watcher = await pageOn(t, "watch", encodeURIComponent(proxy.invitation));
        // Either way the secret is out of the address bar (and so of the history) at once.
        for (const [{ page }, mode] of [[guest, "join"], [watcher, "watch"]]) {
            const address = await page.evaluate(() => location.href);
            assert.ok(!address.includes(secret), address);
            assert.ok(address.includes(`?${mode}=ws://127.0.0.1:`), address);
        }

        // The guest's page reloaded in the middle of the game joins again (the tab kept the
        // secret), plays the game so far again at full speed and plays on.
        const played = polls => waitFor(() => guest.page.evaluate(n => kessPage.polls > n, polls),
                                        { timeout: 60000, what: `${polls} polls of play` });
        await played(500);
        proxy.cut();
        await played(1500);
        await guest.page.reload();
        try {
            await waitFor(async () => (await ended(guest.page)) !== null && (await ended(watcher.page)) !== null,
                          { timeout: 240000, interval: 500, what: "the end of the game on both pages" });
        } catch (error) {
            throw new Error(`${error.message}; host: ${host.errors()}; page: ${await netNote(guest.page)}`);
        }
        assert.equal(await host.ended, 2, host.errors());
        assert.ok(proxy.connections() >= 2, "the watcher dialled again after the cut");
        // The host's run ended after its idle time; the pages stopped with it, at the same poll.
        for (const { page } of [guest, watcher]) {
            assert.equal(await ended(page), 2, await page.locator("#terminal").innerText());
            assert.match(await netNote(page), /The other side ended its run after poll \d+/);
        }
        const hostKeys = keyLines(fs.readFileSync(record, "latin1"));
        assert.ok((hostKeys.match(/^\d+ Space$/gm) || []).length >= 2, "a shot (Space) each:\n" + hostKeys);
        const hostScreen = readPng(shot).rgb;
        for (const [name, { page, problems }] of [["guest", guest], ["watcher", watcher]]) {
            const recording = await page.evaluate(() => new TextDecoder("latin1").decode(
                window.Module.FS.readFile(kessPage.recordingPath)));
            assert.equal(keyLines(recording), hostKeys, `the ${name}'s recording holds the host's keys`);
            assert.ok(!recording.includes(secret), `the ${name}'s recording keeps no secret`);
            assert.equal(differingPixels(await canvasRows(page), hostScreen), 0, `the ${name}'s screen is the host's`);
            assert.deepEqual(problems, []);
        }
    });

    test("a wrong secret typed into the Join box is refused on the page", async t => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kess-web-net-"));
        t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
        const host = await startHost(t, dir, ["--keys", "Enter", "--idle", "5"]);
        const wrong = host.invitation.slice(0, -1) + (host.invitation.endsWith("x") ? "y" : "x");
        const { page } = await openGame(browser, server.url);
        t.after(() => page.context().close());
        await page.click("#join-open");
        await page.fill("#join-invitation", wrong);
        await Promise.all([page.waitForEvent("load"), page.click("#join-box button[value=join]")]);
        assert.ok(!(await page.evaluate(() => location.href)).includes("#"), "no secret in the address bar");
        await waitFor(async () => (await ended(page)) !== null, { what: "the refusal" });
        assert.equal(await ended(page), 1);
        assert.match(await page.locator("#terminal").innerText(), /does not hold this invitation's secret/);
    });

    test("a host of another version is refused with both versions named", async t => {
        // A host that says hello in a later protocol: enough of WebSocket for one message.
        const fake = http.createServer(), sockets = [];
        fake.on("upgrade", (request, socket) => {
            sockets.push(socket);
            const accept = crypto.createHash("sha1")
                .update(request.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest("base64");
            socket.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
                         `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
            const hello = Buffer.from("kessomar2-net 2 hello host 1 0\nprogram 9.9.9\n");
            socket.write(Buffer.concat([Buffer.from([0x81, hello.length]), hello]));
            socket.on("error", () => {});
        });
        await new Promise(resolve => fake.listen(0, "127.0.0.1", resolve));
        t.after(() => {
            for (const socket of sockets)
                socket.destroy();
            fake.close();
        });
        const { page } = await pageOn(t, "join", `ws://127.0.0.1:${fake.address().port}/room#aSecretOfSixteenOrMore`);
        await waitFor(async () => (await ended(page)) !== null, { what: "the refusal" });
        const version = spawnSync(headlessProgram, ["--version"], { encoding: "utf8" }).stdout.trim().split(" ")[1];
        assert.match(await page.locator("#terminal").innerText(),
                     new RegExp(`Kessomar II 9\\.9\\.9 \\(network protocol 2\\).*Kessomar II ${version.replace(/\./g, "\\.")} \\(network protocol 1\\)`));
    });
});
