// The page side of the browser host: the canvas at the scale the player chose, the key
// queue (keyboard and on-screen keys), the speaker on WebAudio, the page's messages,
// saving and choosing replays, and the loading of the game itself.
"use strict";

const kessPage = (() => {
    const width = 640, height = 480;
    const canvas = document.getElementById("screen");
    const box = document.getElementById("screen-box");
    const notice = document.getElementById("notice");
    const noticeText = document.getElementById("notice-text");
    const terminal = document.getElementById("terminal");
    const again = document.getElementById("again");
    const hint = document.getElementById("hint");
    const game = document.getElementById("game");
    const scaling = document.getElementById("scaling");
    const touchKeys = document.getElementById("touch-keys");
    const showKeysButton = document.getElementById("show-keys");
    // The game draws its 640 x 480 frames into a canvas of their own; the canvas on the
    // page shows them at the chosen scale. The page's canvas is desynchronized: what is
    // drawn on it goes to the screen at once, without a pass of the page's rendering
    // (style, layout, paint and commit) and without waiting for the display's next frame
    // to hand it over (a sixth less of what a flight costs the browser than through an
    // OffscreenCanvas). A browser that cannot do that draws it through an OffscreenCanvas,
    // which spares the page's rendering at least. Without a 2D canvas (a browser that
    // refuses it) the game has no screen and says so.
    const gameCanvas = document.createElement("canvas");
    gameCanvas.width = width;
    gameCanvas.height = height;
    const context = gameCanvas.getContext("2d", { alpha: false });
    const desynchronized = document.createElement("canvas").getContext("2d", { desynchronized: true })
        ?.getContextAttributes?.().desynchronized === true;
    const viewCanvas = desynchronized || typeof OffscreenCanvasRenderingContext2D !== "function" ||
        !canvas.transferControlToOffscreen ? canvas : canvas.transferControlToOffscreen();
    const view = viewCanvas.getContext("2d", { alpha: false, desynchronized: true });
    // The frame as the game last presented it (black before the first). At whole pixels
    // the page's canvas is the frame's own size and takes its rectangles straight from
    // here; the game's canvas is then brought up to date only when it is needed (an
    // enlargement, or a look at it), from the area it is behind by.
    const image = context ? context.createImageData(width, height) : null;
    let behind = null;          // the area the game's canvas lacks: [x0, y0, x1, y1]

    // Counters the browser test and the benchmark read.
    const page = {
        frames: 0,
        polls: 0,                // the game's keyboard polls
        firstFrameAt: null,      // performance.now() at the first frame shown
        toneLog: [],             // the latest tones: { start (clock), frequency, at, end (audio) }
        filesStoredCount: 0,
        storeErrors: 0,
        endedStatus: null,       // the game's exit status once it has ended
        failure: null,           // the reason the page could not run the game
        storeChain: null,        // saves to the browser's storage, one after another
        get gameCanvas() {       // the game's own 640 x 480 frame
            catchUp();
            return gameCanvas;
        },
        viewCanvas,              // what the page's canvas shows: that frame, enlarged
        scaleMode: null,         // the scaling in use: integer, fit or stretch
        replayText: null,        // the replay chosen before the reload, for the game to watch
        replayName: "",          // its file's name
        watchingReplay: false,   // the replay is still playing
        watchedReplay: false,    // a replay was watched in this run
        recordingPath: null,     // the game's recording of this run in its file system
        fastHeld: false,         // Tab is held: a replay plays fast
    };

    // Replays. "Play a replay" keeps the chosen file for the reload that starts the game
    // on it; "Save replay" offers the recording of this run as a download.
    const replayKey = "kessomar2.replay", replayNameKey = "kessomar2.replay-name";
    const largestReplay = 2 * 1024 * 1024;
    const saveReplay = document.getElementById("save-replay");
    const playReplay = document.getElementById("play-replay");
    const replayFile = document.getElementById("replay-file");
    const replayNote = document.getElementById("replay-note");
    try {
        page.replayText = sessionStorage.getItem(replayKey);
        page.replayName = sessionStorage.getItem(replayNameKey) || "";
        sessionStorage.removeItem(replayKey);
        sessionStorage.removeItem(replayNameKey);
    } catch (error) {
        page.replayText = null;
    }
    function showReplayNote(text) {
        replayNote.textContent = text;
        replayNote.hidden = text === "";
    }
    playReplay.addEventListener("click", () => replayFile.click());
    replayFile.addEventListener("change", async () => {
        const file = replayFile.files[0];
        replayFile.value = "";
        if (!file)
            return;
        if (file.size > largestReplay) {
            showReplayNote(`${file.name} is too large for a replay.`);
            return;
        }
        // Bytes as they are, one character each: the game reads the file, not the page.
        const bytes = new Uint8Array(await file.arrayBuffer());
        let text = "";
        for (let i = 0; i < bytes.length; i += 8192)
            text += String.fromCharCode(...bytes.subarray(i, i + 8192));
        try {
            sessionStorage.setItem(replayKey, text);
            sessionStorage.setItem(replayNameKey, file.name);
        } catch (error) {
            showReplayNote("This browser keeps nothing for the page, not even a replay to play.");
            return;
        }
        location.reload();
    });
    // While a replay plays: pause, seek 10 s back or on, idle stretches at their real
    // length (buttons, or Space, Left, Right and R on the keyboard). The game takes the
    // commands at its next poll, in the order given.
    const replayControls = document.getElementById("replay-controls");
    const replayPause = document.getElementById("replay-pause");
    const replayReal = document.getElementById("replay-real");
    const replayCommands = [];
    const commandCodes = { pause: 1, back: 2, forward: 3, real: 4 };
    function replayCommand(name) {
        replayCommands.push(commandCodes[name]);
        if (name === "real")
            replayReal.setAttribute("aria-pressed", String(replayReal.getAttribute("aria-pressed") !== "true"));
    }
    const commandKeys = { " ": "pause", ArrowLeft: "back", ArrowRight: "forward", r: "real", R: "real" };
    // Once a replay has been watched, the viewer's keys (those and Tab) go to the game marked
    // as such, so that those just after its end, still meant for the viewer, are swallowed
    // there: bits 0-9 the key (1023 none), 10 a release, 11 a repeat, 12 on the viewer's
    // key (1 + pause, back, forward, real, fast).
    const viewerKeyOrder = ["pause", "back", "forward", "real", "fast"];
    function viewerKeyCode(event, code, released) {
        const name = event.key === "Tab" ? "fast" : commandKeys[event.key];
        if (!page.watchedReplay || !name || event.ctrlKey || event.altKey)
            return -1;
        return (viewerKeyOrder.indexOf(name) + 1) * 4096 + (event.repeat ? 2048 : 0) + (released ? 1024 : 0) +
               (code >= 0 ? code : 1023);
    }
    for (const [id, name] of [["replay-back", "back"], ["replay-pause", "pause"], ["replay-forward", "forward"],
                              ["replay-real", "real"]]) {
        document.getElementById(id).addEventListener("click", () => {
            replayCommand(name);
            takeFocus();
        });
    }
    saveReplay.addEventListener("click", () => {
        if (!page.recordingPath)
            return;
        const bytes = window.Module.FS.readFile(page.recordingPath);
        const now = new Date(), two = n => String(n).padStart(2, "0");
        const link = document.createElement("a");
        link.href = URL.createObjectURL(new Blob([bytes], { type: "text/plain" }));
        link.download = `kessomar2-${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}-` +
                        `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}.kess2`;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
        takeFocus();
    });

    // The scaling the player chose, kept in the browser; null when none was chosen (or the
    // browser keeps nothing).
    const scaleKey = "kessomar2.scale";
    const scaleModes = ["integer", "fit", "stretch"];
    function chosenScale() {
        try {
            const mode = localStorage.getItem(scaleKey);
            return scaleModes.includes(mode) ? mode : null;
        } catch (error) {
            return null;
        }
    }

    // Where the controls go: beside the screen where the window leaves a column of at least
    // sideLeast pixels next to a 4:3 screen of its full height (and on a touch screen held
    // sideways), else below it (on a touch screen held upright: the screen as wide as the
    // window, the keys below). The screen is then laid out in the room left (layout(),
    // on every change of the room's size).
    const sideLeast = 200, sideMost = 360, touchSideLeast = 260;
    function arrange() {
        const touch = !touchKeys.hidden;
        const roomWidth = game.clientWidth, roomHeight = game.clientHeight;
        const spare = roomWidth - roomHeight * 4 / 3;
        const beside = touch ? roomWidth > roomHeight : spare >= sideLeast;
        game.classList.toggle("beside", beside);
        game.classList.toggle("portrait", touch && !beside);
        if (beside) {
            const side = touch ? Math.min(Math.max(touchSideLeast, spare), roomWidth / 2) : Math.min(spare, sideMost);
            game.style.setProperty("--side-width", `${Math.floor(side)}px`);
        }
        layout();
    }

    // The screen in device pixels: integer, the largest whole multiple of 640 x 480 that
    // fits, each game pixel a clean square; fit, the largest 4:3 picture; stretch, all of
    // the room. Unless the player chose, whole multiples are used where they fill at least
    // three quarters of what fit would, and fit where they would not (a laptop at
    // 1366 x 768) or on a touch screen (a phone's pixels are too fine to count whole
    // ones, and its screen too small to spare any). Fit and stretch stay sharp: the game's frame is first scaled
    // up by whole numbers, nearest neighbour, to at least the final size, and the browser
    // scales that down smoothly by less than one game pixel's width.
    function layout() {
        const ratio = window.devicePixelRatio || 1;
        const availableWidth = box.clientWidth, availableHeight = box.clientHeight;
        const roomWidth = availableWidth * ratio, roomHeight = availableHeight * ratio;
        const fitScale = Math.min(roomWidth / width, roomHeight / height);
        const whole = Math.floor(fitScale);
        const wholeFills = whole >= 1 && whole >= 0.75 * fitScale && touchKeys.hidden;
        const mode = chosenScale() || (wholeFills ? "integer" : "fit");
        let shownWidth, shownHeight, prescaleX = 1, prescaleY = 1, smooth = true;
        if (mode === "integer" && whole >= 1) {
            shownWidth = width * whole;
            shownHeight = height * whole;
            smooth = false;
        } else if (mode === "stretch") {
            shownWidth = Math.floor(roomWidth);
            shownHeight = Math.floor(roomHeight);
            prescaleX = Math.max(1, Math.ceil(shownWidth / width));
            prescaleY = Math.max(1, Math.ceil(shownHeight / height));
        } else {
            // Fit, or whole pixels in a room smaller than the screen: shrink rather than cut.
            shownWidth = Math.floor(width * fitScale);
            shownHeight = Math.floor(height * fitScale);
            prescaleX = prescaleY = Math.max(1, Math.ceil(fitScale));
        }
        page.scaleMode = mode;
        scaling.value = mode;
        canvas.classList.toggle("smooth", smooth);
        if (viewCanvas.width !== width * prescaleX || viewCanvas.height !== height * prescaleY) {
            viewCanvas.width = width * prescaleX;
            viewCanvas.height = height * prescaleY;
        }
        drawView();
        const cssWidth = shownWidth / ratio, cssHeight = shownHeight / ratio;
        const left = Math.max(0, Math.floor((availableWidth - cssWidth) / 2 * ratio) / ratio);
        const top = Math.max(0, Math.floor((availableHeight - cssHeight) / 2 * ratio) / ratio);
        canvas.style.width = cssWidth + "px";
        canvas.style.height = cssHeight + "px";
        canvas.style.left = left + "px";
        canvas.style.top = top + "px";
    }

    // The game's frame (or a rectangle of it) onto the page's canvas, whole-number
    // scaled, nearest neighbour.
    function drawView(x = 0, y = 0, w = width, h = height) {
        if (!view || !context)
            return;
        if (viewCanvas.width === width && viewCanvas.height === height) {
            view.putImageData(image, 0, 0, x, y, w, h);
            return;
        }
        catchUp();
        const sx = viewCanvas.width / width, sy = viewCanvas.height / height;
        view.imageSmoothingEnabled = false;
        view.drawImage(gameCanvas, x, y, w, h, x * sx, y * sy, w * sx, h * sy);
    }

    // The frame's rectangle changed: the game's canvas is behind there too.
    function changed(x, y, w, h) {
        behind = behind ? [Math.min(behind[0], x), Math.min(behind[1], y), Math.max(behind[2], x + w),
                           Math.max(behind[3], y + h)] : [x, y, x + w, y + h];
    }

    // The game's canvas brought up to date with the frame.
    function catchUp() {
        if (!behind)
            return;
        const [x0, y0, x1, y1] = behind;
        context.putImageData(image, 0, 0, x0, y0, x1 - x0, y1 - y0);
        behind = null;
    }

    // Who the computer plays and how well, kept in the browser like the scaling. The game
    // asks for the choice when it starts and is told of every change at once.
    const opponent = document.getElementById("opponent");
    const level = document.getElementById("level");
    const opponentKey = "kessomar2.opponent", levelKey = "kessomar2.level";
    const sides = ["none", "red", "green", "both"];
    function kept(key, allowed) {
        try {
            const value = localStorage.getItem(key);
            return allowed.includes(value) ? value : null;
        } catch (error) {
            return null;
        }
    }
    opponent.value = kept(opponentKey, sides) || "none";
    level.value = kept(levelKey, ["1", "2", "3", "4", "5"]) || "3";
    function opponentChoice() {
        return { sides: Math.max(0, sides.indexOf(opponent.value)), level: Number(level.value) || 3 };
    }
    for (const select of [opponent, level]) {
        select.addEventListener("change", () => {
            try {
                localStorage.setItem(opponentKey, opponent.value);
                localStorage.setItem(levelKey, level.value);
            } catch (error) {
                // Kept until the page is closed.
            }
            const choice = opponentChoice();
            if (window.Module && Module._kessSetOpponent)
                Module._kessSetOpponent(choice.sides, choice.level);
            takeFocus();
        });
    }

    // The sides the computer plays now (Tab hands a side over), in a line of its own, so that
    // nobody fires the computer's shot by mistake.
    const playingNow = document.createElement("p");
    playingNow.id = "computer-plays";
    playingNow.setAttribute("role", "status");
    playingNow.hidden = true;
    document.getElementById("notes").prepend(playingNow);
    function showOpponent(text) {
        playingNow.textContent = text.charAt(0).toUpperCase() + text.slice(1) + (text ? "." : "");
        playingNow.hidden = text === "";
    }

    scaling.addEventListener("change", () => {
        try {
            localStorage.setItem(scaleKey, scaling.value);
        } catch (error) {
            // A browser that keeps nothing still scales as chosen until the page is closed.
        }
        layout();
        takeFocus();
    });

    function showNotice(text, { over = false, failed = false, offerAgain = false } = {}) {
        noticeText.textContent = text;
        notice.classList.toggle("over", over);
        notice.classList.toggle("failed", failed);
        again.hidden = !offerAgain;
        notice.hidden = false;
    }

    function fail(reason) {
        if (page.failure !== null || page.endedStatus !== null)
            return;
        page.failure = String(reason);
        console.error("Kessomar II:", page.failure);
        const text = page.frames > 0
            ? `Kessomar II stopped on an error: ${page.failure}`
            : `Kessomar II could not start: ${page.failure} (are all the files of the site served?)`;
        showNotice(text, { over: true, failed: true, offerAgain: true });
        again.textContent = "Reload";
    }

    // Keys go to the game while the canvas has the focus.
    const keys = [];
    function takeFocus() {
        canvas.focus({ preventScroll: true });
    }
    canvas.addEventListener("keydown", event => {
        if (event.key === "Tab")
            page.fastHeld = true;
        startAudio();
        const command = page.watchingReplay && !event.ctrlKey && !event.altKey && commandKeys[event.key];
        if (command) {
            if (!event.repeat || command === "back" || command === "forward")
                replayCommand(command);
            event.preventDefault();
            return;
        }
        const code = kessKeys.translate(event);
        const marked = viewerKeyCode(event, code, false);
        if (marked >= 0)
            keys.push(marked);
        else if (code >= 0)
            keys.push(code);
        if (kessKeys.guards(event))
            event.preventDefault();
    });
    canvas.addEventListener("keyup", event => {
        if (event.key === "Tab")
            page.fastHeld = false;
        const marked = viewerKeyCode(event, -1, true);
        if (marked >= 0)
            keys.push(marked);
    });
    canvas.addEventListener("focus", () => { hint.hidden = true; });
    canvas.addEventListener("blur", () => {
        page.fastHeld = false;
        hint.hidden = page.endedStatus !== null || !touchKeys.hidden;
    });
    box.addEventListener("pointerdown", () => {
        startAudio();
        takeFocus();
    });

    // On-screen keys for touch screens. A touch on one is a key press on the canvas, so
    // it takes the keyboard's path and the game cannot tell the two apart.
    function showTouchKeys(show) {
        touchKeys.hidden = !show;
        game.classList.toggle("touch", show);
        showKeysButton.setAttribute("aria-pressed", String(show));
        if (show)
            hint.hidden = true;
        arrange();
    }
    // A key is held while the finger stays on it (Tab held plays a replay fast).
    let heldKey = null;
    function releaseTouchKey() {
        if (heldKey !== null)
            canvas.dispatchEvent(new KeyboardEvent("keyup", { key: heldKey, bubbles: true }));
        heldKey = null;
    }
    touchKeys.addEventListener("pointerdown", event => {
        const button = event.target.closest("button[data-key]");
        if (!button)
            return;
        // No focus moves to the button, and a quick second touch is no zoom.
        event.preventDefault();
        releaseTouchKey();
        heldKey = button.dataset.key;
        canvas.dispatchEvent(new KeyboardEvent("keydown", { key: heldKey, bubbles: true, cancelable: true }));
    });
    touchKeys.addEventListener("pointerup", releaseTouchKey);
    touchKeys.addEventListener("pointercancel", releaseTouchKey);
    touchKeys.addEventListener("click", event => event.preventDefault());
    showKeysButton.addEventListener("click", () => {
        showTouchKeys(touchKeys.hidden);
        takeFocus();
    });
    if (navigator.maxTouchPoints > 0 || window.matchMedia?.("(pointer: coarse)").matches)
        showTouchKeys(true);
    // A laptop with a touch screen may say nothing of it until it is touched.
    window.addEventListener("pointerdown", event => {
        if (event.pointerType === "touch" && touchKeys.hidden)
            showTouchKeys(true);
    });

    const fullScreenButton = document.getElementById("fullscreen");
    fullScreenButton.addEventListener("click", () => {
        if (document.fullscreenElement)
            document.exitFullscreen();
        else if (game.requestFullscreen)
            game.requestFullscreen().catch(() => {});
        takeFocus();
    });
    document.addEventListener("fullscreenchange", () => {
        fullScreenButton.textContent = document.fullscreenElement ? "Leave full screen" : "Full screen";
        arrange();
        takeFocus();
    });
    window.addEventListener("resize", arrange);
    // Whatever changes the room (a note shown, the key help unfolded, the window), the
    // screen follows it.
    new ResizeObserver(() => layout()).observe(box);
    const keysToggle = document.getElementById("keys-toggle");
    keysToggle.addEventListener("click", () => {
        const open = game.classList.toggle("keys-open");
        keysToggle.setAttribute("aria-expanded", String(open));
        takeFocus();
    });
    again.addEventListener("click", () => kessNetPage.playAgain());

    // The PC speaker: one oscillator in the speaker's voice, a square wave of its odd
    // harmonics (the browser sounds those below half its sample rate, as the window
    // does), whose frequency and envelope follow the tones, and after it the player's
    // volume. Browsers allow sound only after the player has done something, so the audio
    // is made with the first key (or click); it then runs only while tones play, and is
    // suspended a while after the last one.
    const leadSeconds = 0.05;   // a tone is placed this far ahead, so it is never late
    const idleSeconds = 0.5;    // the audio is suspended this long after the last tone
    const harmonics = 2048;     // of the wave's series; the browser drops those it cannot sound
    let audio = null, oscillator = null, gain = null, loudness = null, idleTimer = null;
    let allowed = false;        // the player has done something: the audio may run
    let chainEnd = -1;          // clock time at which the last scheduled tone ends
    let chainOffset = 0;        // audio clock minus the game's clock

    // The volume, 0 to 100, kept in the browser like the scaling.
    const volumeControl = document.getElementById("volume");
    const volumeKey = "kessomar2.volume";
    const defaultVolume = 50;
    function keptVolume() {
        try {
            const value = localStorage.getItem(volumeKey);
            if (value !== null && /^\d+$/.test(value) && Number(value) <= 100)
                return Number(value);
        } catch (error) {
            // Nothing kept: the default.
        }
        return defaultVolume;
    }
    volumeControl.value = String(keptVolume());
    // The wave's level for the volume, by the game's own rule (0 until the game is loaded,
    // when no tone can sound anyway).
    function volumeLevel() {
        const rule = window.Module && Module._kessSpeakerAmplitude;
        return rule ? rule(Number(volumeControl.value)) : 0;
    }
    let appliedLevel = null;
    function applyVolume() {
        page.volume = Number(volumeControl.value);
        const level = volumeLevel();
        if (loudness && level !== appliedLevel) {
            // A sounding tone glides to the new level, without a click; a silent speaker
            // (suspended audio) takes it at once.
            if (audio.state === "running")
                loudness.gain.setTargetAtTime(level, audio.currentTime, 0.005);
            else
                loudness.gain.value = level;
            appliedLevel = level;
        }
    }
    volumeControl.addEventListener("input", applyVolume);
    volumeControl.addEventListener("change", () => {
        try {
            localStorage.setItem(volumeKey, volumeControl.value);
        } catch (error) {
            // Kept until the page is closed.
        }
        takeFocus();
    });
    page.volume = Number(volumeControl.value);

    function startAudio() {
        allowed = true;
        if (audio)
            return;
        const AudioContext = window.AudioContext || window.webkitAudioContext;
        if (!AudioContext)
            return;
        try {
            audio = new AudioContext();
            oscillator = audio.createOscillator();
            const real = new Float32Array(harmonics), imag = new Float32Array(harmonics);
            for (let k = 1; k < harmonics; k += 2)
                imag[k] = 4 / (Math.PI * k);
            oscillator.setPeriodicWave(audio.createPeriodicWave(real, imag, { disableNormalization: true }));
            gain = audio.createGain();
            gain.gain.value = 0;
            loudness = audio.createGain();
            loudness.gain.value = 0;
            oscillator.connect(gain).connect(loudness).connect(audio.destination);
            oscillator.start();
        } catch (error) {
            console.warn("Kessomar II: no sound:", error);
            audio = null;
            return;
        }
        audio.suspend().catch(() => {});
    }

    // A tone from start on the game's clock. The clock maps onto the audio clock one to
    // one while the mapping stays within reach of the output, so tones keep the clock's
    // spacing exactly (none at all between tones queued back to back); otherwise (the
    // first tone, after a silence, a clock that slipped) it starts a little ahead.
    // The frequency sounded is the game's decision (0: silence), made by the same rule
    // as the window's; the log keeps the tone the game asked for.
    function tone(start, frequency, sounding, duration) {
        if (sounding < 0) {
            // Not to be heard (a replay run at full speed): only the log keeps it.
            logTone({ start, frequency, at: null, end: null });
            return;
        }
        if (!audio || !allowed)
            return;
        if (audio.state === "suspended")
            audio.resume().catch(() => {});
        const output = audio.currentTime;
        applyVolume();
        const mapped = start + chainOffset;
        if (chainEnd < 0 || mapped < output || mapped > output + 2 * leadSeconds)
            chainOffset = output + leadSeconds - start;
        const at = start + chainOffset;
        const end = start + duration + chainOffset;
        gain.gain.cancelScheduledValues(at);
        oscillator.frequency.cancelScheduledValues(at);
        if (sounding > 0) {
            oscillator.frequency.setValueAtTime(sounding, at);
            gain.gain.setValueAtTime(1, at);
        } else {
            gain.gain.setValueAtTime(0, at);
        }
        gain.gain.setValueAtTime(0, end);
        chainEnd = start + duration;
        logTone({ start, frequency, at, end });
        clearTimeout(idleTimer);
        idleTimer = setTimeout(() => audio.suspend().catch(() => {}),
                               (end - output + idleSeconds) * 1000);
    }

    function logTone(entry) {
        page.toneLog.push(entry);
        if (page.toneLog.length > 200)
            page.toneLog.shift();
    }

    // The audio's sample rate, for the rule of which tones can sound (0 with no audio yet).
    function audioRate() {
        return audio ? audio.sampleRate : 0;
    }

    // Frames arrive as RGBA bytes in the game's memory, with the rectangle that changed,
    // at most one every two slices (the game's pace holds them to that). Only that
    // rectangle is put on the page's canvas, at once, and the game goes on without
    // waiting for the screen.
    function present(bytes, address, x, y, w, h) {
        if (!context)
            return;
        for (let row = y; row < y + h; row++) {
            const start = (row * width + x) * 4, end = start + w * 4;
            image.data.set(bytes.subarray(address + start, address + end), start);
        }
        changed(x, y, w, h);
        drawView(x, y, w, h);
        page.pixelsPut = (page.pixelsPut || 0) + w * h;
        if (page.frames++ === 0) {
            page.firstFrameAt = performance.now();
            notice.hidden = true;
        }
    }

    function clearScreen() {
        if (!context)
            return;
        image.data.fill(0);
        for (let alpha = 3; alpha < image.data.length; alpha += 4)
            image.data[alpha] = 255;
        changed(0, 0, width, height);
        drawView();
    }

    // The game's sleeps. A browser makes a timer set in another timer's callback wait 4 ms
    // at least once such timers nest deep enough, and the game sleeps in nothing but timer
    // callbacks: its sleeps of 1 to 3 ms (the rest of a slice, a launch sound's tones)
    // would all take 4. A timer set in a message's callback starts afresh and waits as
    // long as asked; that costs the browser a second task, so longer sleeps, which the
    // rule does not lengthen, are plain timers.
    const shortestPlainSleep = 4;
    const sleeper = new MessageChannel();
    let sleeping = null;
    sleeper.port1.onmessage = () => setTimeout(sleeping.wake, sleeping.milliseconds);
    function sleep(milliseconds) {
        return new Promise(wake => {
            if (milliseconds >= shortestPlainSleep) {
                setTimeout(wake, milliseconds);
                return;
            }
            sleeping = { wake, milliseconds };
            sleeper.port2.postMessage(null);
        });
    }

    let text = "";
    function textOut(bytes) {
        for (const code of bytes)
            text += code === 13 ? "" : kessKeys.character(code);
        terminal.textContent = text;
        terminal.hidden = text === "";
        console.log(text);
    }

    function gameEnded(status) {
        page.endedStatus = status;
        keys.length = 0;
        hint.hidden = true;
        if (status === 0)
            showNotice("Kessomar II has ended.", { over: true, offerAgain: true });
        else if (status === 64)   // the address or the chosen replay holds what the game cannot take
            showNotice("Kessomar II did not start: see why below.", { over: true, failed: true, offerAgain: true });
        else
            showNotice("Kessomar II stopped.", { over: true, failed: true, offerAgain: true });
        again.focus();
    }

    Object.assign(page, {
        openScreen: () => context !== null && view !== null,
        closeScreen: clearScreen,
        present,
        nextKey: () => {
            page.polls++;
            return keys.length ? keys.shift() : -1;
        },
        tone,
        audioRate,
        speakerLevel: () => loudness ? loudness.gain.value : null,   // the volume's gain now
        sleep,
        textOut,
        gameEnded,
        opponentChoice,
        showOpponent,
        fail,
        recordingStarted(path) {
            page.recordingPath = path;
            saveReplay.disabled = false;
        },
        replayCommand: () => replayCommands.length ? replayCommands.shift() : 0,
        replayStatus(text, paused) {
            page.replayStatusText = text;
            showReplayNote(`Watching a replay: ${text}. Your keys count once it has played.`);
            replayPause.textContent = paused ? "Play" : "Pause";
        },
        watching(on) {
            page.watchingReplay = on;
            page.watchedReplay ||= on;
            replayControls.hidden = !on;
            replayCommands.length = 0;
            showReplayNote(on ? "Watching a replay: hold Tab for four times the speed. Your keys count once it has played." : "");
            // The computer played its part in the replay; from here on it plays as chosen.
            if (!on) {
                const choice = opponentChoice();
                Module._kessSetOpponent(choice.sides, choice.level);
            }
        },
        storageFailed(error) {
            console.warn("Kessomar II: the browser's storage is not available:", error);
            document.getElementById("storage").hidden = false;
        },
        filesStored(error) {
            if (error) {
                page.storeErrors++;
                console.warn("Kessomar II: the settings could not be stored:", error);
            } else {
                page.filesStoredCount++;
            }
        },
    });

    arrange();
    clearScreen();
    takeFocus();
    window.addEventListener("load", takeFocus);
    window.addEventListener("error", event => fail(event.message || "a script error"));
    window.addEventListener("unhandledrejection", event => fail(event.reason));

    if (location.protocol === "file:") {
        // A browser refuses the game's own files to a page opened as a file: say so
        // rather than stay on "Loading" for ever.
        page.failure = "opened as a file";
        showNotice("Kessomar II must be served by a web server: a browser does not let a page " +
                   "opened as a file load the game. In the game's folder, run scripts/web-serve.sh " +
                   "and open the address it prints (http://127.0.0.1:8000/).", { over: true, failed: true });
    } else if (typeof WebAssembly !== "object") {
        fail("this browser has no WebAssembly.");
    } else {
        window.Module = {
            print: line => console.log(line),
            printErr: line => console.warn(line),
            onAbort: reason => fail(reason || "the game stopped unexpectedly."),
        };
        const script = document.createElement("script");
        script.src = "kessomar2.js";
        script.onerror = () => fail("kessomar2.js did not load");
        document.body.appendChild(script);
        // The service worker keeps the site, so that the next visit plays offline.
        navigator.serviceWorker?.register("service-worker.js")
            .catch(error => console.warn("Kessomar II: the page cannot be kept for offline play:", error));
    }
    return page;
})();
