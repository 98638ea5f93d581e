#!/usr/bin/env bash
# What the Windows window costs under Wine, beside the Linux window in the same run: both
# under one Xvfb (1920x1080, the window at 2x), on the same field and key script, with
# the CPU of the game, of Wine's server and other Wine processes, and of Xvfb at the menu
# and in a flight; then the size of the Windows zip. Run scripts/windows-build.sh first
# (build-windows/) and give the native build folder (default: build). Figures only:
# nothing here passes or fails. Wine gets a folder of its own under a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
native="${1:-build}"
windows="${KESS_WINDOWS_BUILD:-build-windows}"
work=$(mktemp -d)
xvfb_pid=""
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
. tests/window/window_lib.sh
wineboot --init >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null 2>&1
wineserver -w
start_xvfb 1920x1080
display=$DISPLAY

export KESS_BENCH_WORK="$work" KESS_BENCH_DISPLAY="$display" KESS_BENCH_XVFB="$xvfb_pid"
python3 - "$native/kessomar2" "$windows/kessomar2.exe" <<'PY'
import os, subprocess, sys, time

work, display, xvfb = os.environ["KESS_BENCH_WORK"], os.environ["KESS_BENCH_DISPLAY"], int(os.environ["KESS_BENCH_XVFB"])
prefix = os.environ["WINEPREFIX"]
seconds = 3
env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=os.path.join(work, "data"))

def cpu_ns(pid):
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
    except OSError:
        pass
    return total

def wine_processes():
    """The processes of this Wine folder (the server, the game, Wine's helpers), by pid."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if b"WINEPREFIX=" + prefix.encode() + b"\0" not in f.read():
                    continue
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            if name.endswith(".exe") or name.startswith("wineserver"):
                found[int(pid)] = name
        except OSError:
            pass
    return found

def run(program):
    game_dir = os.path.join(work, "game-%d" % time.monotonic_ns())
    os.makedirs(game_dir)
    # A slow missile (step divisor 150) on the same field every run: a flight of over 10 s.
    with open(os.path.join(game_dir, "KESSMAR2.DAT"), "wb") as f:
        f.write(b" 150 \r\n 5494 \r\n 7 \r\n 0 \r\n")
    keys = "wait:5.84 Enter wait:2 a '0' Enter v '50' Enter wait:0.5 Space wait:60"
    windows = program.endswith(".exe")
    args = (["wine"] if windows else []) + [os.path.abspath(program), "--dir", game_dir,
                                            "--time", "10:00:00.00", "--keys", keys]
    game = subprocess.Popen(args, cwd=game_dir, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Kessomar II"], env=env,
                   capture_output=True, check=True)
    opened = time.monotonic()
    result = {}

    def measure(state):
        others = {p: n for p, n in wine_processes().items() if p != game.pid} if windows else {}
        server = [p for p, n in others.items() if n.startswith("wineserver")]
        c0, x0 = cpu_ns(game.pid), cpu_ns(xvfb)
        s0 = sum(cpu_ns(p) for p in server)
        o0 = sum(cpu_ns(p) for p in others if p not in server)
        t0 = time.monotonic()
        time.sleep(seconds)
        dt = time.monotonic() - t0
        c1, x1 = cpu_ns(game.pid), cpu_ns(xvfb)
        s1 = sum(cpu_ns(p) for p in server)
        o1 = sum(cpu_ns(p) for p in others if p not in server)
        result[state] = [(c1 - c0) / 1e7 / dt, (s1 - s0) / 1e7 / dt, (o1 - o0) / 1e7 / dt, (x1 - x0) / 1e7 / dt]

    time.sleep(max(0, opened + 2 - time.monotonic()))
    measure("menu")
    time.sleep(max(0, opened + 10.5 - time.monotonic()))
    measure("flight")
    game.kill()
    game.wait()
    if windows:
        subprocess.run(["wineserver", "-k"], env=env)
    return result

results = [(name, run(program)) for name, program in (("Linux (SDL)", sys.argv[1]), ("Windows (Wine)", sys.argv[2]))]
print(f"CPU per state, % of one core over {seconds} s (Xvfb 1920x1080, the window at 2x):")
print(f"  {'window':16} {'state':8} {'game %':>7} {'wineserver %':>13} {'other Wine %':>13} {'Xvfb %':>7}")
for name, r in results:
    for state in ("menu", "flight"):
        g, s, o, x = r[state]
        print(f"  {name:16} {state:8} {g:7.2f} {s:13.2f} {o:13.2f} {x:7.2f}")
PY
zip=$(ls "$windows"/kessomar2-*-windows-x64.zip)
echo "zip: $(basename "$zip") $(stat -c %s "$zip") bytes; installer $(stat -c %s "${zip%.zip}.exe") bytes"
