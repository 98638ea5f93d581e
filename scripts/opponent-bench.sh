#!/usr/bin/env bash
# How well the computer opponent aims and how long it thinks: plays FIELDS fields (200 by
# default) headless with the computer on both sides at every level, and prints per level
# the fields won within 1, 3 and 10 shots, the fields where a fine search finds a hit at
# all, and the median and longest thinking time of a shot; then the thinking time of
# level 5 again with the benchmark alone on the machine's cores (one process).
set -euo pipefail
cd "$(dirname "$0")/.."
fields="${1:-200}"
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
scripts/build.sh build >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
per=$(( (fields + jobs - 1) / jobs ))
for ((j = 0; j < jobs; j++)); do
    first=$(( j * per ))
    count=$(( fields - first < per ? fields - first : per ))
    (( count > 0 )) || continue
    build/tests/opponent_benchmark --first "$first" --fields "$count" >"$out/part$j" &
done
wait
cat "$out"/part* | grep -v '^#' >"$out/all"

echo "$fields fields, $jobs benchmark processes at once (thinking times are wall time under that load)"
printf '%-6s %8s %8s %8s %10s %16s %10s %10s\n' level "1 shot" "3 shots" "10 shots" "hit exists" "3 shots if one" "median ms" "max ms"
for level in 1 2 3 4 5; do
    awk -v l="$level" '$2 == l' "$out/all" >"$out/level"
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

# The fields above ran six at a time, which slows each one down: level 5's thinking time
# again, one process alone.
alone=$(( fields < 40 ? fields : 40 ))
build/tests/opponent_benchmark --fields "$alone" --level 5 --no-exhaustive | grep -v '^#' |
    cut -d' ' -f6- | tr ' ' '\n' | grep . | sort -g |
    awk -v n="$alone" '{ a[NR] = $1 } END {
        printf "level 5 alone, %d fields, %d shots: thinking median %.0f ms, 90th percentile %.0f ms, max %.0f ms\n",
            n, NR, 1000 * a[int((NR + 1) / 2)], 1000 * a[int(NR * 0.9 + 0.5)], 1000 * a[NR] }'
