#!/usr/bin/env bash
# What the window costs: runs the real window under Xvfb (1920x1080, the window at 2x) with
# a known settings file and key script, and prints per state (menu, turn prompt, editor,
# flight) the CPU of the game and of Xvfb, presents per second and pixels per present,
# then flight steps per second (also with one busy loop per core), peak RSS and the time
# from exec to the first present and to the first frame on the screen; then, in a second
# run with the computer on both sides, its polls a second and the longest gap between
# polls. The game has an audio device as a player's has (SDL_AUDIODRIVER, dummy unless
# given). Give one or more build folders (default: build) to compare
# them in one run. KESS_BENCH_ARGS adds arguments to the game's (e.g. "--scale fit"), and
# KESS_BENCH_WINDOW=WIDTHxHEIGHT gives the window that size, as a window manager would.
# Figures only: nothing here passes or fails.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 0 ] && set -- build
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A probe preloaded into the game counts polls, presents and the pixels each pushes to the
# display, and notes the first present. A poll is the game's one SDL_PeepEvents of a
# keyboard poll, or in a build without it the empty SDL_PollEvent that ends each poll.
cat >"$work/probe.c" <<'PROBE'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
typedef struct { int x, y, w, h; } Rect;
struct Counters {
    uint64_t polls, presents, pixels; double firstPresent; uint64_t peeks;
    double lastPoll, longestGap, pausedTime; uint64_t longGaps;
};
static struct Counters *c, dummy;
static void attach(void) {
    if (c) return;
    c = &dummy;
    const char* path = getenv("KESS_PROBE");
    int fd = path ? open(path, O_RDWR) : -1;
    if (fd < 0) return;
    void* p = mmap(0, sizeof *c, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED) c = p;
}
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}
/* Gaps between polls: a gap of 150 ms or more is the game waiting on its sounds (a launch,
   an explosion), which poll nothing; the others count against the pace. */
static void polled(void) {
    double t = now(), gap = c->lastPoll > 0 ? t - c->lastPoll : 0;
    if (gap >= 0.15) c->pausedTime += gap;
    else if (gap > c->longestGap) c->longestGap = gap;
    if (gap > 0.025 && gap < 0.15) c->longGaps++;
    c->lastPoll = t;
}
static void presented(uint64_t pixels) {
    attach();
    if (!c->presents) c->firstPresent = now();
    c->presents++;
    c->pixels += pixels;
}
#define REAL(name) static __typeof__(&name) real; if (!real) real = (__typeof__(&name))dlsym(RTLD_NEXT, #name)
int SDL_PollEvent(void* e) {
    REAL(SDL_PollEvent);
    int r = real(e);
    attach();
    if (!r) {
        c->polls++;
        if (!c->peeks) polled();
    }
    return r;
}
int SDL_PeepEvents(void* events, int n, int action, uint32_t first, uint32_t last) {
    REAL(SDL_PeepEvents);
    attach();
    c->peeks++;
    polled();
    return real(events, n, action, first, last);
}
void SDL_RenderPresent(void* renderer) {
    REAL(SDL_RenderPresent);
    static int (*size)(void*, int*, int*);
    if (!size) size = (int (*)(void*, int*, int*))dlsym(RTLD_NEXT, "SDL_GetRendererOutputSize");
    int w = 0, h = 0;
    size(renderer, &w, &h);
    presented((uint64_t)w * h);
    real(renderer);
}
int SDL_UpdateWindowSurface(void* window) {
    REAL(SDL_UpdateWindowSurface);
    static void (*size)(void*, int*, int*);
    if (!size) size = (void (*)(void*, int*, int*))dlsym(RTLD_NEXT, "SDL_GetWindowSize");
    int w = 0, h = 0;
    size(window, &w, &h);
    presented((uint64_t)w * h);
    return real(window);
}
int SDL_UpdateWindowSurfaceRects(void* window, const Rect* rects, int n) {
    REAL(SDL_UpdateWindowSurfaceRects);
    uint64_t p = 0;
    for (int i = 0; i < n; i++) p += (uint64_t)rects[i].w * rects[i].h;
    presented(p);
    return real(window, rects, n);
}
PROBE
cc -O2 -shared -fPIC -o "$work/probe.so" "$work/probe.c" -ldl

# The frame on the screen: a watcher reads three rows of the root window until one holds
# a pixel that is not black (the title picture is up), and prints the time.
cat >"$work/watch.c" <<'WATCH'
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <time.h>
int main(void) {
    Display* d = XOpenDisplay(0);
    if (!d) return 1;
    Window root = DefaultRootWindow(d);
    int w = DisplayWidth(d, 0), h = DisplayHeight(d, 0);
    printf("ready\n");
    fflush(stdout);
    for (long n = 0; n < 40000; n++) {
        for (int k = 1; k <= 3; k++) {
            XImage* row = XGetImage(d, root, 0, h * k / 4, w, 1, AllPlanes, ZPixmap);
            int lit = 0;
            for (int x = 0; row && x < w && !lit; x++) lit = (XGetPixel(row, x, 0) & 0xFFFFFF) != 0;
            if (row) XDestroyImage(row);
            if (lit) {
                struct timespec t;
                clock_gettime(CLOCK_REALTIME, &t);
                printf("%.6f\n", t.tv_sec + t.tv_nsec / 1e9);
                return 0;
            }
        }
        struct timespec pause = {0, 250000};
        nanosleep(&pause, 0);
    }
    return 1;
}
WATCH
cc -O2 -o "$work/watch" "$work/watch.c" -lX11

. tests/window/window_lib.sh
start_xvfb 1920x1080

export KESS_BENCH_WORK="$work" KESS_BENCH_DISPLAY="$DISPLAY" KESS_BENCH_XVFB="$xvfb_pid"
python3 - "$@" <<'PY'
import mmap, os, struct, subprocess, sys, time

work, display, xvfb = os.environ["KESS_BENCH_WORK"], os.environ["KESS_BENCH_DISPLAY"], int(os.environ["KESS_BENCH_XVFB"])
# Each state is measured this long; at most 3.5 s, or the scripted Enter (below) would
# come during the menu's measurement.
seconds = min(float(os.environ.get("KESS_BENCH_SECONDS", "3")), 3.5)
# The game records every run in the player's folder: here one of its own.
env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=os.path.join(work, "data"))
env.setdefault("SDL_AUDIODRIVER", "dummy")
PROBE_SIZE = 72

def cpu_ns(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total

def key(window, *keys):
    for k in keys:
        subprocess.run(["xdotool", "key", "--window", window, k], env=env, check=True)
        time.sleep(0.15)

def start(build, divisor, extra):
    game_dir = os.path.join(work, os.path.basename(build.rstrip("/")) + "-%d" % time.monotonic_ns())
    os.makedirs(game_dir)
    with open(os.path.join(game_dir, "KESSMAR2.DAT"), "wb") as f:
        f.write(b" %d \r\n 5494 \r\n 7 \r\n 0 \r\n" % divisor)
    probe = os.path.join(game_dir, "probe")
    with open(probe, "wb") as f:
        f.write(bytes(PROBE_SIZE))
    program = os.path.abspath(os.path.join(build, "kessomar2"))
    args = [program] + extra + os.environ.get("KESS_BENCH_ARGS", "").split()
    game_env = dict(env, LD_PRELOAD=os.path.join(work, "probe.so"), KESS_PROBE=probe)
    watcher = subprocess.Popen([os.path.join(work, "watch")], env=env, stdout=subprocess.PIPE, text=True)
    watcher.stdout.readline()
    started = time.time()
    game = subprocess.Popen(args, cwd=game_dir, env=game_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(probe, "r+b") as f:
        counters = mmap.mmap(f.fileno(), PROBE_SIZE)
    def read():
        polls, presents, pixels, first, peeks, _, gap, paused, long_gaps = struct.unpack("QQQdQdddQ", counters[:PROBE_SIZE])
        return (peeks or polls, presents, pixels, first, (gap, paused, long_gaps))
    def forget_gap():
        counters[48:56] = struct.pack("d", 0)
    window = subprocess.run(["xdotool", "search", "--sync", "--name", "Kessomar II"], env=env,
                            capture_output=True, text=True, check=True).stdout.split()[0]
    while read()[1] == 0:
        time.sleep(0.005)
    shown = float(watcher.stdout.readline() or "nan")
    watcher.wait()
    result = {"first frame ms": (read()[3] - started) * 1000, "on screen ms": (shown - started) * 1000}
    return game, window, read, forget_gap, result

def run(build):
    # A slow missile (step divisor 150) keeps the flight on the screen for a while; builds
    # with --time and --keys get the same field every run (a flight of over 14 s), older
    # ones a field of the moment.
    program = os.path.abspath(os.path.join(build, "kessomar2"))
    scripted = b"--keys" in open(program, "rb").read()
    # The same field every run: the same time of day, and Enter at the same poll (after
    # the menu's measurement), a field whose flight lasts over 10 s.
    extra = ["--time", "10:00:00.00", "--keys", "wait:5.84 Enter"] if scripted else []
    game, window, read, forget_gap, result = start(build, 150, extra)
    size = os.environ.get("KESS_BENCH_WINDOW")
    if size:
        subprocess.run(["xdotool", "windowmove", window, "0", "0", "windowsize", window] + size.split("x"),
                       env=env, check=True)

    def measure(state, game=game, read=read, forget_gap=forget_gap, seconds=seconds):
        forget_gap()
        c0, x0, (p0, n0, px0, _, (_, paused0, long0)), t0 = cpu_ns(game.pid), cpu_ns(xvfb), read(), time.monotonic()
        time.sleep(seconds)
        c1, x1, (p1, n1, px1, _, (gap, paused1, long1)), t1 = cpu_ns(game.pid), cpu_ns(xvfb), read(), time.monotonic()
        dt = t1 - t0
        result[state] = {
            "game %": (c1 - c0) / 1e7 / dt, "Xvfb %": (x1 - x0) / 1e7 / dt,
            "presents/s": (n1 - n0) / dt, "pixels/present": (px1 - px0) / max(n1 - n0, 1),
            "polls/s": (p1 - p0) / max(dt - (paused1 - paused0), 1e-3), "gap ms": gap * 1000,
            "gaps > 25 ms": long1 - long0}

    time.sleep(2)
    measure("menu")
    if not scripted:
        key(window, "Return")
    time.sleep(2.5)
    measure("turn prompt")
    key(window, "a")
    time.sleep(0.5)
    measure("editor")
    key(window, "0", "Return", "v", "5", "0", "Return")
    time.sleep(0.5)
    key(window, "space")
    time.sleep(1)                  # past the launch sound
    measure("flight")
    # The same flight goes on (it lasts over 14 s with this field and divisor) with every
    # core busy.
    loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(os.cpu_count())]
    try:
        time.sleep(0.5)
        measure("flight, loaded")
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    with open(f"/proc/{game.pid}/status") as f:
        result["peak RSS MB"] = next(int(l.split()[1]) for l in f if l.startswith("VmHWM")) / 1024
    game.kill()
    game.wait()
    # The computer on both sides at its best, on a field of the usual step divisor: it
    # thinks, types and flies, and the window should keep its 91 polls a second.
    if scripted:
        game, window, read, forget_gap, _ = start(build, 10, ["--time", "10:00:00.00", "--keys", "wait:1 Enter",
                                                              "--opponent", "both", "--level", "5"])
        time.sleep(1.5)
        measure("computer, both sides", game, read, forget_gap, 3 * seconds)
        game.kill()
        game.wait()
    return result

results = [(build, run(build)) for build in sys.argv[1:]]
# Start-up alone, the builds in turn, several times: the median and the range.
startups = {build: [] for build in sys.argv[1:]}
for _ in range(int(os.environ.get("KESS_BENCH_STARTS", "9"))):
    for build in sys.argv[1:]:
        program = os.path.abspath(os.path.join(build, "kessomar2"))
        extra = ["--time", "10:00:00.00"] if b"--keys" in open(program, "rb").read() else []
        game, _, _, _, r = start(build, 150, extra)
        game.kill()
        game.wait()
        startups[build].append((r["first frame ms"], r["on screen ms"]))
for build, r in results:
    print(f"== {build}")
    print(f"  {'state':24} {'game %':>7} {'Xvfb %':>7} {'presents/s':>10} {'pixels/present':>14} {'polls/s':>8} {'gap ms':>7} {'> 25 ms':>7}")
    for state in ("menu", "turn prompt", "editor", "flight", "flight, loaded", "computer, both sides"):
        if state not in r:
            continue
        m = r[state]
        print(f"  {state:24} {m['game %']:7.2f} {m['Xvfb %']:7.2f} {m['presents/s']:10.1f} {m['pixels/present']:14.0f} {m['polls/s']:8.1f} {m['gap ms']:7.1f} {m['gaps > 25 ms']:7d}")
    print(f"  peak RSS {r['peak RSS MB']:.1f} MB")
    for i, what in enumerate(("first present", "first frame on the screen")):
        t = sorted(x[i] for x in startups[build])
        print(f"  exec to the {what}: median {t[len(t) // 2]:.0f} ms ({t[0]:.0f} to {t[-1]:.0f}, {len(t)} starts)")
PY
