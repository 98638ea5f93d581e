#!/usr/bin/env bash
# How fast the headless program runs: on the window benchmark's field (its settings file,
# time of day and keys) its flight and two more, as times real time; the start-up (the
# title picture, the menu and Esc); a ten-minute game of the computer against itself
# (level 3, a calibrated step divisor) played back from its replay; and the same replay
# written as an animated picture of its last second (--apng --from), against the
# plain replay, and with --from past its end (only what runs before the cut: the frames'
# bookkeeping, no frame kept, so the run ends with an error). Give one or more build
# folders (default: build); the first is the baseline the others are given as ratios of.
# Runs alternate between the builds, ROUNDS times (KESS_BENCH_ROUNDS, default 15), and
# each figure is the median of the CPU time (user and system) of the runs. Figures only:
# nothing here passes or fails.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 0 ] && set -- build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KESS_BENCH_WORK="$work"
python3 - "$@" <<'PY'
import os, resource, statistics, subprocess, sys

work = os.environ["KESS_BENCH_WORK"]
builds = sys.argv[1:]
rounds = int(os.environ.get("KESS_BENCH_ROUNDS", "15"))
programs = [os.path.abspath(os.path.join(b, "kessomar2-headless")) for b in builds]

# The window benchmark's slow missile (step divisor 150) and field: time 10:00:00.00 and
# Enter after the menu's measurement; its flight at angle 0 and velocity 50, then
# velocity 30, then angle 45, each stopped with Enter after a minute.
settings = b" 150 \r\n 5494 \r\n 7 \r\n 0 \r\n"
flights = ("wait:5.84 Enter a '0' Enter v '50' Enter Space wait:60 Enter v '30' Enter Space wait:60 "
           "Enter a '45' Enter Space wait:60")

def folder(name, settings=settings):
    path = os.path.join(work, name)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "KESSMAR2.DAT"), "wb") as f:
        f.write(settings)
    return path

def cpu_seconds(args, cwd):
    """Runs a command and returns its CPU seconds (user and system) and its exit status."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    status = subprocess.run(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime, status

# The ten-minute game, recorded once with the first build (every build plays it the same).
game_dir = folder("record", b" 10.89362 \r\n 5495 \r\n 7 \r\n 0 \r\n")
replay = os.path.join(work, "ten-minutes.kess2")
subprocess.run([programs[0], "--dir", game_dir, "--time", "15:00:00.00", "--opponent", "both", "--level", "3",
                "--keys", "Enter wait:600", "--idle", "0", "--record", replay],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
replay_end = float(next(l.split()[2] for l in open(replay) if l.startswith("end ")))
flight_end = {}

def runs(program, index):
    d = folder(f"run{index}")
    clip = os.path.join(d, "clip.png")
    state = os.path.join(d, "state.json")
    replay_dir = lambda name: os.path.join(work, f"replay{index}-{name}")
    figures = {}
    figures["flights"], _ = cpu_seconds([program, "--dir", d, "--time", "10:00:00.00", "--keys", flights,
                                         "--state", state], d)
    if index not in flight_end:
        flight_end[index] = float(next(l.split(":")[1].strip(" ,\n") for l in open(state)
                                       if '"virtualTime"' in l))
    figures["start-up"], _ = cpu_seconds([program, "--dir", d, "--keys", "Esc"], d)
    figures["replay"], _ = cpu_seconds([program, "--replay", replay], d)
    figures["apng --from"], _ = cpu_seconds([program, "--replay", replay, "--apng", clip,
                                             "--from", str(replay_end - 1)], d)
    figures["apng past the end"], _ = cpu_seconds([program, "--replay", replay, "--apng", clip,
                                                   "--from", str(replay_end + 1)], d)
    return figures

samples = [dict() for _ in programs]
for _ in range(rounds):
    for i, program in enumerate(programs):
        for name, seconds in runs(program, i).items():
            samples[i].setdefault(name, []).append(seconds)

medians = [{name: statistics.median(values) for name, values in s.items()} for s in samples]
width = max(12, *(len(b) for b in builds))
print(f"{rounds} rounds, median CPU seconds of a run; the ten-minute replay ends at {replay_end:.1f} s")
print(f"{'':34}" + "".join(f"{b:>{width}}" for b in builds) + ("   ratio to the first" if len(builds) > 1 else ""))
rows = [
    ("flights, times real time", lambda m, i: flight_end[i] / m["flights"], "{:.0f}"),
    ("flights, ms", lambda m, i: m["flights"] * 1000, "{:.2f}"),
    ("start-up to Esc in the menu, ms", lambda m, i: m["start-up"] * 1000, "{:.2f}"),
    ("ten-minute replay, ms", lambda m, i: m["replay"] * 1000, "{:.2f}"),
    ("the same, --apng of its last second, ms", lambda m, i: m["apng --from"] * 1000, "{:.2f}"),
    ("  --apng --from over the plain replay", lambda m, i: m["apng --from"] / m["replay"], "{:.2f}"),
    ("the same, --from past its end, ms", lambda m, i: m["apng past the end"] * 1000, "{:.2f}"),
    ("  before the cut over the plain replay", lambda m, i: m["apng past the end"] / m["replay"], "{:.2f}"),
]
for label, value, form in rows:
    values = [value(m, i) for i, m in enumerate(medians)]
    line = f"{label:34}" + "".join(f"{form.format(v):>{width}}" for v in values)
    if len(values) > 1:
        line += "   " + " ".join(f"{v / values[0]:.2f}x" for v in values[1:])
    print(line)
PY
