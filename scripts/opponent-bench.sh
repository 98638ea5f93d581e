#!/usr/bin/env bash
# How well the computer opponent aims, how long it thinks and how long it leaves the
# keyboard alone: plays FIELDS fields (200 by default) headless with the computer on both
# sides at every level, and prints per level the fields won within 1, 3 and 10 shots, the
# fields where a fine search finds a hit at all, and the median and longest thinking time
# of a shot; then the thinking time of level 5 again with the benchmark alone on the
# machine's cores (one process); then, in a 20-minute demo at levels 1, 3 and 5, the
# longest gap between two of the computer's keys (F12, the key it answers a message with,
# not counted), the number of shots, and the longest the screen waited on a missile that
# had left the field for good. Give another build folder as OTHER to compare it
# in the same run: its figures, the ratios, and whether every field ends alike.
# Figures only: nothing here passes or fails.
set -euo pipefail
cd "$(dirname "$0")/.."
fields="${1:-200}"
other="${2:-}"
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
scripts/build.sh build >/dev/null
builds=(build)
if [ -n "$other" ]; then
    [ -x "$other/tests/opponent_benchmark" ] && [ -x "$other/kessomar2-headless" ] ||
        { echo "opponent-bench: $other has no tests/opponent_benchmark or kessomar2-headless" >&2; exit 64; }
    builds+=("$other")
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The fields of one build, six processes at a time: one line per field and level.
play_fields() {
    local build=$1 file=$2 per=$(( (fields + jobs - 1) / jobs )) first count
    for ((j = 0; j < jobs; j++)); do
        first=$(( j * per ))
        count=$(( fields - first < per ? fields - first : per ))
        (( count > 0 )) || continue
        "$build/tests/opponent_benchmark" --first "$first" --fields "$count" >"$out/part$j" &
    done
    wait
    cat "$out"/part* | grep -v '^#' | sort -n -k1,1 -k2,2 >"$file"
    rm -f "$out"/part*
}

aim_table() {
    local all=$1
    printf '%-6s %8s %8s %8s %10s %16s %10s %10s\n' level "1 shot" "3 shots" "10 shots" "hit exists" "3 shots if one" "median ms" "max ms"
    for level in 1 2 3 4 5; do
        awk -v l="$level" '$2 == l' "$all" >"$out/level"
        cut -d' ' -f6- "$out/level" | tr ' ' '\n' | grep . | sort -g >"$out/times" || true
        awk -v l="$level" -v times="$out/times" '
            { n++; exists += $3; if ($4 > 0 && $4 <= 1) h1++; if ($4 > 0 && $4 <= 3) { h3++; if ($3) h3e++ }; if ($4 > 0) h10++ }
            END {
                while ((getline t < times) > 0) a[++m] = t
                printf "%-6d %7.1f%% %7.1f%% %7.1f%% %9.1f%% %15.1f%% %10.0f %10.0f\n", l,
                    100 * h1 / n, 100 * h3 / n, 100 * h10 / n, 100 * exists / n,
                    exists ? 100 * h3e / exists : 0, 1000 * a[int((m + 1) / 2)], 1000 * a[m]
            }' "$out/level"
    done
}

# The fields above ran six at a time, which slows each one down: level 5's thinking time
# again, one process alone.
alone_line() {
    local build=$1 alone=$(( fields < 40 ? fields : 40 ))
    "$build/tests/opponent_benchmark" --fields "$alone" --level 5 --no-exhaustive | grep -v '^#' |
        cut -d' ' -f6- | tr ' ' '\n' | grep . | sort -g |
        awk -v n="$alone" '{ a[NR] = $1 } END {
            printf "level 5 alone, %d fields, %d shots: thinking median %.0f ms, 90th percentile %.0f ms, max %.0f ms\n",
                n, NR, 1000 * a[int((NR + 1) / 2)], 1000 * a[int(NR * 0.9 + 0.5)], 1000 * a[NR] }'
}

# A 20-minute demo per level, all at once: "LEVEL GAP_POLLS SHOTS LOST_WAIT_POLLS LOST"
# per line. A key line of a replay is "POLL KEY", about 91 polls a second. The waits on
# missiles gone for good come from this build's benchmark, which plays the demos again.
demo_gaps() {
    local build=$1 file=$2 i=$3
    for level in 1 3 5; do
        "$build/kessomar2-headless" --time 10:00:00.00 --opponent both --level "$level" \
            --keys "Enter wait:1200" --record "$out/demo$i-$level.kess2" >/dev/null 2>&1 || true &
    done
    wait
    build/tests/opponent_benchmark --lost-waits "$out/demo$i-"{1,3,5}.kess2 >"$out/lost$i"
    for level in 1 3 5; do
        awk -v l="$level" '/^[0-9]+ / && $2 != "F12" { if (p && $1 - p > m) m = $1 - p; p = $1; shots += $2 == "Space" }
            END { printf "%d %d %d ", l, m, shots }' "$out/demo$i-$level.kess2"
        grep -F "demo$i-$level.kess2" "$out/lost$i" | cut -d' ' -f2-
    done >"$file"
}

for i in "${!builds[@]}"; do
    b=${builds[$i]}
    echo "== $b: $fields fields, $jobs benchmark processes at once (thinking times are wall time under that load)"
    play_fields "$b" "$out/fields$i"
    aim_table "$out/fields$i"
    alone_line "$b"
    demo_gaps "$b" "$out/gaps$i" "$i"
    echo "20-minute demo from 10:00, the longest gap between two of the computer's keys, and the"
    echo "longest the screen waited on a missile gone for good (from its last step in the field):"
    awk '{ printf "  level %d: gap %6.1f s (%d polls), %d shots; gone for good: %d missiles, longest wait %.1f s\n",
                  $1, $2 / 91, $2, $3, $5, $4 / 91 }' "$out/gaps$i"
done

if [ -n "$other" ]; then
    echo "== ${builds[0]} against $other"
    # Field, level, whether a hit exists and shots to the hit; then the searches' work.
    if cmp -s <(cut -d' ' -f1-4 "$out/fields0") <(cut -d' ' -f1-4 "$out/fields1"); then
        echo "every field ends alike: the same shots to the hit at every level"
    else
        echo "fields that end differently (field level exists shots):"
        diff <(cut -d' ' -f1-4 "$out/fields1") <(cut -d' ' -f1-4 "$out/fields0") | grep '^[<>]' | head -20 || true
    fi
    # A flight stopped with Enter leaves other working values in the planet table than one
    # that flew on, and a later flight may start from them (a ship straight above a planet).
    paste -d' ' <(cut -d' ' -f1-5 "$out/fields0") <(cut -d' ' -f1-5 "$out/fields1") |
        awk '$5 != $10 { n++ } END { printf "%d of %d field-levels with other search work\n", n, NR }'
    paste -d' ' "$out/gaps0" "$out/gaps1" | awk -v a="${builds[0]}" -v b="$other" '
        { printf "level %d: longest gap %.1f s in %s, %.1f s in %s (%.2f times); longest wait on a missile gone for good %.1f s and %.1f s (%.2f times)\n",
                 $1, $2 / 91, a, $7 / 91, b, $7 ? $2 / $7 : 0, $4 / 91, $9 / 91, $9 ? $4 / $9 : 0 }'
fi
