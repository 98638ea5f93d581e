// The page's connection to the relay (a NATS cluster with JetStream, over its WebSocket
// listener), through the nats.ws client the site carries in vendor/. It only moves bytes:
// what a match is called, what goes where and which message counts is the game's
// (hosts/common/relay_match.cpp, reached from hosts/web/web_relay.cpp), so the page keeps
// the same rules as the window. The match's messages travel as one of the page's links
// (net.js): "relay:STREAM SUBJECT FROM" reads the stream's messages on SUBJECT from the
// number FROM on, each given to the game as "NUMBER SUBJECT\n" and its bytes; a message
// the game sends is "SUBJECT ID\n" and its bytes, published in order, each once JetStream
// took the one before. Where the relay is and the key to it come from the site's
// relay.json (written at deployment) and the page's key field, never from the address.
"use strict";

const kessRelay = (() => {
    let nats = null;            // the client module, loaded at the first use
    let connection = null;
    let manager = null;         // JetStream's management calls (streams)
    let jetStream = null;
    let bucket = null;          // the invite codes' key-value bucket
    let user = "";
    let reading = null;         // the ordered consumer of the match's stream
    let readFrom = null;        // what it reads: { stream, subject, events }
    let lastSequence = 0;       // the stream's number of the last message read
    let down = false, closed = false;
    const relay = {
        answer: "",             // what the last call gave back, as bytes (one character each)
    };

    // Bytes as text of one character each, and back (the game takes them so).
    function bytesOf(text) {
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++)
            bytes[i] = text.charCodeAt(i) & 255;
        return bytes;
    }
    function textOf(bytes) {
        let text = "";
        for (let i = 0; i < bytes.length; i += 8192)
            text += String.fromCharCode(...bytes.subarray(i, i + 8192));
        return text;
    }
    function why(error) {
        const text = error && error.message ? error.message : String(error);
        return text.slice(0, 200);
    }
    // Where the relay is and the key: relay.json beside the page holds the nodes' WebSocket
    // addresses and may hold the keys (a site open to everybody publishes its players' key
    // there anyway); the page's key field, when filled in, gives the players' key instead.
    async function access(role) {
        let config;
        try {
            const response = await fetch("relay.json", { cache: "no-store" });
            if (!response.ok)
                throw new Error(`the site has no relay.json (${response.status})`);
            config = await response.json();
        } catch (error) {
            throw new Error(`this site names no relay: ${why(error)}`);
        }
        const servers = Array.isArray(config.servers) ? config.servers.filter(s => /^wss?:\/\//.test(s)) : [];
        if (servers.length === 0)
            throw new Error("the site's relay.json names no ws:// or wss:// server");
        let key = role === "watcher" ? config.watcher : config.player;
        const typed = role === "watcher" ? "" : relay.typedKey();
        if (typed) {
            const colon = typed.indexOf(":");
            key = colon > 0 ? { user: typed.slice(0, colon), password: typed.slice(colon + 1) }
                            : { user: "player", password: typed };
        }
        if (!key || typeof key.user !== "string" || typeof key.password !== "string")
            throw new Error(role === "watcher" ? "the site's relay.json holds no key for watchers"
                                               : "the relay wants a key: type it into the page's relay key field");
        return { servers, key };
    }

    async function watchStatus(c) {
        for await (const status of c.status()) {
            if (c !== connection)
                return;
            if (status.type === "disconnect" || status.type === "reconnecting") {
                down = true;
            } else if (status.type === "reconnect") {
                down = false;
                // Read on from the last message taken, through the node now reached.
                readAgain();
            }
        }
    }

    const encoder = new TextEncoder();
    function framed(head, bytes) {
        const top = encoder.encode(head + "\n");
        const frame = new Uint8Array(top.length + bytes.length);
        frame.set(top);
        frame.set(bytes, top.length);
        return frame;
    }

    const pause = milliseconds => new Promise(resolve => setTimeout(resolve, milliseconds));

    // A reader of the match from the message after the last one taken. The one before goes
    // once the new one is there (what both give is taken once).
    async function subscribe() {
        const options = nats.consumerOpts();
        options.bindStream(readFrom.stream);
        options.orderedConsumer();
        options.startSequence(lastSequence + 1);
        const sub = await jetStream.subscribe(readFrom.subject, options);
        const before = reading;
        reading = sub;
        if (before)
            before.unsubscribe();
        const events = readFrom.events;
        (async () => {
            try {
                for await (const message of sub) {
                    if (message.seq <= lastSequence)
                        continue;
                    lastSequence = message.seq;
                    events.received(framed(`${message.seq} ${message.subject}`, message.data));
                }
            } catch (error) {
                // The client could not make its reader again (below).
            }
            if (reading === sub)
                readAgain();
        })();
    }

    // The reader made again, tried until the relay takes it (a node gone, its streams
    // choosing new leaders, may take seconds); a minute without one ends the link.
    let renewing = false;
    async function readAgain() {
        if (!readFrom || renewing)
            return;
        renewing = true;
        const until = Date.now() + 60000;
        while (readFrom && !closed) {
            try {
                await subscribe();
                break;
            } catch (error) {
                if (Date.now() >= until) {
                    readFrom.events.closed(`cannot read the match on the relay again: ${why(error)}`);
                    break;
                }
                await pause(250);
            }
        }
        renewing = false;
    }

    // Published with its id, waiting for JetStream's acknowledgement; without an answer (a
    // node going, the stream choosing its new leader) sent again with the same id, which
    // the relay stores once, for a while.
    async function publish(subject, bytes, id) {
        const until = Date.now() + 20000;
        for (;;) {
            try {
                await jetStream.publish(subject, bytes, { msgID: id, timeout: 2000 });
                return;
            } catch (error) {
                const retry = !closed && !/permission|maximum|exceed|too large/i.test(why(error));
                if (!retry || Date.now() >= until)
                    throw error;
                await pause(100);
            }
        }
    }

    // The match's messages as a link of the page (net.js).
    function matchLink(address, events) {
        const [stream, subject, from] = address.slice("relay:".length).split(" ");
        if (!connection || !stream || !subject || !(Number(from) >= 1))
            throw new Error("no match on the relay to read");
        readFrom = { stream, subject, events };
        lastSequence = Number(from) - 1;
        subscribe().then(() => events.opened(), error => events.closed(`cannot read the match: ${why(error)}`));
        let sending = Promise.resolve();
        return {
            send(frame) {
                const end = frame.indexOf(10);
                const [to, id] = new TextDecoder().decode(frame.subarray(0, end)).split(" ");
                const bytes = frame.slice(end + 1);
                sending = sending.then(() => publish(to, bytes, id))
                    .catch(error => events.closed(`the relay did not take a message: ${why(error)}`));
            },
            close() {
                readFrom = null;
                if (reading)
                    reading.unsubscribe();
                reading = null;
            },
        };
    }
    kessNet.transports["relay:"] = matchLink;

    // Each call below answers "" when it went, else why not; relay.answer then holds why,
    // or else what the call gave back.
    async function call(work) {
        try {
            relay.answer = "";
            const result = await work();
            if (typeof result === "string")
                relay.answer = result;
            return "";
        } catch (error) {
            relay.answer = why(error) || "the relay refused";
            return relay.answer;
        }
    }

    relay.connect = role => call(async () => {
        if (!nats)
            nats = await import("./vendor/nats.js");
        const { servers, key } = await access(role);
        user = key.user;
        // A node that goes silent (cut off, no error) is left after three unanswered pings
        // of one a second, and another one taken.
        connection = await nats.connect({
            servers, user: key.user, pass: key.password, timeout: 3000,
            maxReconnectAttempts: 240, reconnectTimeWait: 250, pingInterval: 1000, maxPingOut: 3,
        });
        closed = false;
        connection.closed().then(() => {
            closed = true;
            if (readFrom)
                readFrom.events.closed("the relay is out of reach");
        });
        watchStatus(connection);
        manager = await connection.jetstreamManager({ timeout: 10000 });
        jetStream = connection.jetstream({ timeout: 10000 });
    });
    relay.user = () => user;
    // The codes' bucket, made by the first host that finds none (a cluster just started may
    // not know all its nodes yet: tried for a while).
    relay.openBucket = (name, ttlSeconds, replicas, valueBytes) => call(async () => {
        const until = Date.now() + 15000;
        for (;;) {
            try {
                bucket = await jetStream.views.kv(name, {
                    history: 1, ttl: ttlSeconds * 1000, replicas, maxValueSize: valueBytes,
                    storage: nats.StorageType.File,
                });
                return;
            } catch (error) {
                if (Date.now() >= until || /permission/i.test(why(error)))
                    throw error;
                await pause(250);
            }
        }
    });
    relay.bindBucket = name => call(async () => {
        bucket = await jetStream.views.kv(name, { bindOnly: true });
    });
    // A key's value and revision ("REVISION VALUE"), or nothing when it has none.
    relay.keyValue = key => call(async () => {
        const entry = await bucket.get(key);
        if (!entry || entry.operation !== "PUT")
            return "";
        return `${entry.revision} ${textOf(entry.value)}`;
    });
    relay.createKey = (key, value) => call(() => bucket.create(key, bytesOf(value)));
    relay.updateKey = (key, value, revision) => call(() => bucket.update(key, bytesOf(value), revision));
    relay.addStream = (name, subject, keepSeconds, messageBytes, matchBytes, duplicateSeconds, replicas) =>
        call(() => manager.streams.add({
            name, subjects: [subject], storage: nats.StorageType.File, num_replicas: replicas,
            max_age: nats.nanos(keepSeconds * 1000), max_msg_size: messageBytes, max_bytes: matchBytes,
            discard: nats.DiscardPolicy.New, duplicate_window: nats.nanos(duplicateSeconds * 1000),
            deny_delete: true, deny_purge: true,
        }));
    // The stream's last number, or "none" when the relay has no such stream.
    relay.lastSequence = name => call(async () => {
        try {
            return String((await manager.streams.info(name)).state.last_seq);
        } catch (error) {
            if (error.code === "404" || /not found/i.test(why(error)))
                return "none";
            throw error;
        }
    });
    // The last message on a subject of the stream, or nothing.
    relay.lastMessage = (stream, subject) => call(async () => {
        try {
            return textOf((await manager.streams.getMessage(stream, { last_by_subj: subject })).data);
        } catch (error) {
            if (error.code === "404" || /not found/i.test(why(error)))
                return "";
            throw error;
        }
    });
    // 0 up, 1 looking for another node, 2 out of reach for good.
    relay.state = () => closed ? 2 : down ? 1 : 0;
    // The node the page talks to now (HOST:PORT), for the tests of a node going.
    relay.server = () => connection && !closed ? connection.getServer() : "";
    relay.close = () => {
        const c = connection;
        connection = null;
        if (c)
            c.drain().catch(() => {});
    };
    // The players' key typed on the page (page.js fills this in).
    relay.typedKey = () => "";
    return relay;
})();

// The page's part of the relay: its controls in the Join box (shown where the site names a
// relay), hosting a match there (?host=relay), the invite code and the page's address to
// hand to the other player, the players' key typed into the page, and leaving a match.
//
// The invite code is the match's secret. The address the page hands out carries it after
// #, which the browser never sends to the site's server (?join=relay#CODE); the page takes
// it out of the address bar at once (net.js), as it does an invitation's secret.
const kessRelayPage = (() => {
    const keyKey = "kessomar2.relay-key";
    const controls = document.getElementById("relay-controls");
    const keyField = document.getElementById("relay-key");
    const invite = document.getElementById("relay-invite");
    const code = document.getElementById("relay-code");
    const address = document.getElementById("relay-address");
    const leave = document.getElementById("net-leave");

    // The key typed lives in this tab only (session storage), never in the address.
    try {
        keyField.value = sessionStorage.getItem(keyKey) || "";
    } catch (error) {
    }
    keyField.addEventListener("change", () => {
        try {
            sessionStorage.setItem(keyKey, keyField.value);
        } catch (error) {
        }
    });
    kessRelay.typedKey = () => keyField.value.trim();

    // The relay's controls show once the Join box opens on a site that names a relay.
    let looked = false;
    document.getElementById("join-open").addEventListener("click", async () => {
        if (looked)
            return;
        looked = true;
        try {
            const response = await fetch("relay.json", { cache: "no-store" });
            controls.hidden = !response.ok;
        } catch (error) {
        }
    });
    document.getElementById("relay-host").addEventListener("click", () => {
        location.assign(`${location.pathname}?host=relay`);
    });

    // The host's invite code, and the page's address that joins with it.
    function showInvitation(text) {
        const link = `${location.origin}${location.pathname}?join=relay#${text}`;
        code.textContent = text;
        address.textContent = link;
        address.href = link;
        invite.hidden = false;
    }

    // A network game can be left: the run ends at its next poll, and the other side is told.
    leave.addEventListener("click", () => {
        if (window.Module && Module._kessLeaveGame)
            Module._kessLeaveGame();
    });
    function networkGame(on) {
        leave.hidden = !on;
    }

    return { showInvitation, networkGame };
})();
