// The page's links for a network game: byte messages to and from another machine, queued
// for the game, which takes them at its polls and waits (web_link.cpp). A link is opened
// on an address; its scheme picks the transport (ws: the browser's WebSocket straight to
// the host). Another transport registers itself in kessNet.transports with the same shape:
// a function (address, events) that starts the link and gives { send(bytes), close() },
// calling events.opened(), events.received(bytes) and events.closed(why).
"use strict";

const kessNet = (() => {
    const links = new Map();
    let nextId = 1;
    let wake = null;   // the game's wait for a message, cut short by the next one

    function woken() {
        if (wake) {
            const w = wake;
            wake = null;
            w();
        }
    }

    // The browser's WebSocket. A message goes out as binary, so its bytes stay as they
    // are; the host's text messages come as text and are taken as their UTF-8 bytes.
    function webSocket(address, events) {
        const socket = new WebSocket(address);
        socket.binaryType = "arraybuffer";
        socket.onopen = () => events.opened();
        socket.onmessage = event => events.received(typeof event.data === "string"
            ? new TextEncoder().encode(event.data) : new Uint8Array(event.data));
        // The browser tells no more than that a link failed; the close event that follows
        // has its code.
        socket.onclose = event => events.closed(event.wasClean ? "the other side closed the link"
            : `the connection failed, WebSocket code ${event.code}`);
        return {
            send: bytes => socket.send(bytes),
            close: () => socket.close(),
        };
    }

    const transports = { "ws:": webSocket, "wss:": webSocket };

    // A new link to the address: its number, 0 when the address names no transport (why()
    // says so). The link is "connecting" until the transport is up.
    function open(address) {
        const id = nextId++;
        const link = { state: "connecting", inbox: [], why: "", transport: null };
        links.set(id, link);
        let scheme = "";
        try {
            scheme = new URL(address).protocol;
        } catch (error) {
            link.state = "closed";
            link.why = `${address} is not an address`;
            return id;
        }
        const start = transports[scheme];
        if (!start) {
            link.state = "closed";
            link.why = `the page cannot reach ${scheme} addresses`;
            return id;
        }
        const events = {
            opened() {
                if (link.state === "connecting")
                    link.state = "open";
                woken();
            },
            received(bytes) {
                link.inbox.push(bytes);
                woken();
            },
            closed(why) {
                if (link.state !== "closed")
                    link.why = why;
                link.state = "closed";
                woken();
            },
        };
        try {
            link.transport = start(address, events);
        } catch (error) {
            events.closed(String(error.message || error));
        }
        return id;
    }

    function send(id, bytes) {
        const link = links.get(id);
        if (link && link.state === "open")
            link.transport.send(bytes);
    }

    // The oldest message that came, or null.
    function take(id) {
        const link = links.get(id);
        return link && link.inbox.length ? link.inbox.shift() : null;
    }

    function peekLength(id) {
        const link = links.get(id);
        return link && link.inbox.length ? link.inbox[0].length : -1;
    }

    // 0 connecting, 1 open, 2 closed (the link's messages still to take, then why()).
    function state(id) {
        const link = links.get(id);
        return !link ? 2 : link.state === "connecting" ? 0 : link.state === "open" ? 1 : 2;
    }

    function why(id) {
        return links.get(id)?.why ?? "no such link";
    }

    // What was sent still goes out before the link closes.
    function close(id) {
        const link = links.get(id);
        if (!link)
            return;
        links.delete(id);
        if (link.transport && link.state !== "closed")
            link.transport.close();
    }

    // The game waits at most this long, less when a message or a closing comes.
    function wait(milliseconds) {
        return new Promise(resolve => {
            const timer = setTimeout(() => {
                wake = null;
                resolve();
            }, milliseconds);
            wake = () => {
                clearTimeout(timer);
                resolve();
            };
        });
    }

    return { transports, open, send, take, peekLength, state, why, close, wait };
})();

// The page's part of a network game: the invitation from the page's address or the Join
// box, the network's lines beside the screen, and the computer's choice held still while
// the game is on.
//
// An invitation (ws://ADDRESS:PORT/ROOM#SECRET) typed after ?join= or ?watch= as it is
// leaves its secret in the address's fragment, which the browser never sends to the web
// server; encoded (%23) the secret is in the query. Either way the page takes the secret
// and takes it out of the address bar and the history at once; the tab keeps it (session
// storage) so that a reload joins the same game again, where the game goes on from the
// log. The game reads the parameters from kessNetPage.parameters, with the secret.
const kessNetPage = (() => {
    const secretKey = "kessomar2.net-secret";
    const inviteCode = /^[2-9a-z]{5}[- ]?[2-9a-z]{5}$/i;   // of the relay
    const search = new URLSearchParams(location.search);
    const parameters = Array.from(search);
    let mode = null, address = "";
    for (const entry of parameters) {
        if (entry[0] !== "join" && entry[0] !== "watch")
            continue;
        mode = entry[0];
        // An invite code of the relay alone (?join=CODE) is the secret of relay#CODE.
        const value = inviteCode.test(entry[1]) ? `relay#${entry[1]}` : entry[1];
        const [where, ...rest] = value.split("#");
        address = where;
        let secret = rest.length ? rest.join("#") : location.hash.slice(1);
        try {
            if (secret) {
                sessionStorage.setItem(secretKey, JSON.stringify({ address, secret }));
            } else {
                const kept = JSON.parse(sessionStorage.getItem(secretKey) || "{}");
                secret = kept.address === address ? kept.secret : "";
            }
        } catch (error) {
            // A browser that keeps nothing: a reload needs the whole invitation again.
        }
        entry[1] = secret ? `${address}#${secret}` : address;
    }
    if (mode) {
        const kept = new URLSearchParams(search);
        kept.set(mode, address);
        history.replaceState(history.state, "", `${location.pathname}?${kept.toString().replace(/%3A/gi, ":").replace(/%2F/gi, "/")}`);
    }

    const note = document.getElementById("net-note");
    const box = document.getElementById("join-box");
    const field = document.getElementById("join-invitation");
    const boxNote = document.getElementById("join-note");
    document.getElementById("join-open").addEventListener("click", () => {
        box.hidden = !box.hidden;
        if (!box.hidden)
            field.focus();
    });
    // The Join box loads the page on the invitation, its secret in the fragment.
    box.addEventListener("submit", event => {
        event.preventDefault();
        let text = field.value.trim();
        const how = event.submitter?.value === "watch" ? "watch" : "join";
        // An invite code of the relay: the code after #, as for an invitation's secret.
        if (inviteCode.test(text))
            text = `relay#${text.toUpperCase()}`;
        const at = text.indexOf("#");
        if (!(text.startsWith("ws://") || text.startsWith("relay#")) || at < 0) {
            boxNote.textContent = "An invitation looks like ws://ADDRESS:PORT/ROOM#SECRET (paste it whole), " +
                                  "an invite code of the relay like ABCDE-FGH23.";
            boxNote.hidden = false;
            return;
        }
        location.assign(`${location.pathname}?${how}=${encodeURI(text.slice(0, at))}${text.slice(at)}`);
    });

    if (mode) {
        // The host plays red and chooses how the game starts; the computer can play this
        // page's side only, chosen before the game.
        for (const id of ["opponent", "level"])
            document.getElementById(id).disabled = true;
        field.value = address;
        line(`${mode === "join" ? "Joining" : "Watching"} the game ${address === "relay" ? "through the relay" : `at ${address}`}.`);
    }

    // A line about the network (never drawn into the game's screen).
    function line(text) {
        const shown = text.replace(/^network: /, "");
        note.textContent = shown.charAt(0).toUpperCase() + shown.slice(1);
        note.hidden = false;
        console.log("Kessomar II:", text);
    }

    // Play again after a network game: a game of this page's own.
    function playAgain() {
        if (mode)
            location.assign(location.pathname);
        else
            location.reload();
    }

    return { parameters, mode, line, playAgain };
})();
