#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60) on a copy of its
# seed corpus, all at once; prints each target's executions and coverage. Fails when a
# target finds a crash, leaving the input that caused it in the work folder it names.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${KESS_FUZZ_BUILD:-build-fuzz}"
targets=(picture settings number_form key_script field_number command_line replay replay_playback apng net_message)

cmake --preset fuzz -B "$build" >/dev/null
ninja -C "$build" -j "${KESS_JOBS:-6}" $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

work=$(mktemp -d /tmp/kess-fuzz-XXXXXX)
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$work/$t/corpus"
    cp tests/fuzz/corpus/"$t"/* "$work/$t/corpus/"
    (cd "$work/$t" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$OLDPWD/$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
        -max_len=70000 corpus >log.txt 2>&1) &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if ! wait "${pids[$i]}"; then
        failed=1
        echo "fuzz: $t FAILED; its log and the input are in $work/$t"
        grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$work/$t/log.txt" | head -n 20 || true
        continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log.txt")
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$work/$t/log.txt" | tail -n 1)
    printf 'fuzz: %-15s %10s executions in %ss, %s, corpus %s inputs\n' \
        "$t" "$runs" "$seconds" "$cov" "$(ls "$work/$t/corpus" | wc -l)"
done
if [ $failed -eq 0 ]; then
    rm -rf "$work"
fi
exit $failed
