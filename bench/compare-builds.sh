#!/bin/bash
# The render and preview benchmarks of several builds, round by round on the same machine, so that a busy machine
# slows every build alike; then each build's typical renders on one thread and on all, and their parallel
# efficiency.
#
#   bench/compare-builds.sh [-r rounds] name=build-dir [name=build-dir ...]
#
# Each build dir is a Release tree holding bench/bench_render and bench/bench_preview. Prints one line per
# benchmark and round: name, round, benchmark, milliseconds.
set -euo pipefail
rounds=2
if [ "${1:-}" = "-r" ]; then
    rounds=$2
    shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [-r rounds] name=build-dir ..." >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen
render_filter='Render/.*/16bit/.*/allthreads|Render/.*/8bit/widest_margins/allthreads'
preview_filter='BM_PreviewPass/./100/./1'
for round in $(seq "$rounds"); do
    for pair in "$@"; do
        name=${pair%%=*}
        dir=${pair#*=}/bench
        "$dir/bench_render" --benchmark_filter="$render_filter" --benchmark_min_time=1 --benchmark_format=csv \
            2>/dev/null | awk -F, -v w="$name" -v r="$round" \
            'NR > 1 && $1 ~ /Render/ { gsub(/"/, "", $1); printf "%s r%s %-60s %8.0f ms\n", w, r, $1, $3 }'
        "$dir/bench_preview" --benchmark_filter="$preview_filter" --benchmark_min_time=1 --benchmark_format=csv \
            2>/dev/null | awk -F, -v w="$name" -v r="$round" \
            'NR > 1 && $1 ~ /Preview/ { gsub(/"/, "", $1); printf "%s r%s %-60s %8.1f ms\n", w, r, $1, $3 }'
    done
done
# One core's speed drifts on a shared machine, so each one-thread render is timed right beside an all-threads one
# and the efficiency (one thread's time over the threads times the all-threads time) is taken pair by pair.
threads=$(nproc)
for pair in "$@"; do
    name=${pair%%=*}
    dir=${pair#*=}/bench
    "$dir/bench_render" --benchmark_filter='Render/.*/16bit/typical/(1thread|allthreads)' --benchmark_min_time=0.1 \
        --benchmark_format=csv 2>/dev/null | awk -F, -v w="$name" -v n="$threads" '
        NR > 1 && $1 ~ /Render/ {
            gsub(/"/, "", $1)
            printf "%s -- %-60s %8.0f ms\n", w, $1, $3
            key = $1; sub(/\/(1thread|allthreads).*/, "", key)
            if ($1 ~ /1thread/) one[key] = $3; else all[key] = $3
            if ((key in one) && (key in all))
                printf "%s -- %-60s %8.2f\n", w, key "/efficiency", one[key] / (n * all[key])
        }'
done
