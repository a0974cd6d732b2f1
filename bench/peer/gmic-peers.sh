#!/bin/bash
# Side by side with G'MIC on one 6000 x 4000 16-bit RGB image made by G'MIC itself: each G'MIC chain of the
# peers folder (bw_chain.gmic, cf_chain.gmic), timed in memory by its own tic/toc, and the matching render of
# bench_render (Render/BlackAndWhite/16bit/gmic_matched, Render/ColorFilm/16bit/typical, all threads) on the same
# image, interleaved round by round. Prints every time and the ratio G'MIC / ours (above 1: we are faster).
#
#   bench/peer/gmic-peers.sh [rounds]        environment: SILVANE_BUILD (build folder, default build/release),
#                                            SILVANE_PEERS (folder of the .gmic chains)
#
# G'MIC comes from the Debian package "gmic", installed here when missing; nothing else installs it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${SILVANE_BUILD:-$repo/build/release}
peers=${SILVANE_PEERS:-$repo/../shared/peers}
[ -d "$peers" ] || peers=/work/shared/peers
rounds=${1:-3}
bench="$build/bench/bench_render"

if ! command -v gmic > /dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get install -y gmic > /dev/null
    else
        sudo apt-get install -y gmic > /dev/null
    fi
fi
[ -x "$bench" ] || { echo "no $bench: build the release tree first" >&2; exit 1; }
for chain in bw_chain cf_chain; do
    [ -f "$peers/$chain.gmic" ] || { echo "no $peers/$chain.gmic" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_image=(-v -1 6000,4000,1,3 plasma 1,1,1 blur 3 normalize 0,65535)
image="$work/plasma.raw"
gmic "${make_image[@]}" -o "$image,ushort" > /dev/null 2>&1
[ -s "$image" ] || { echo "G'MIC wrote no image" >&2; exit 1; }

# Seconds of one G'MIC chain on the generated image, from its toc line ("Elapsed time: 1.234 s").
gmic_seconds() {
    gmic "${make_image[@]}" -v 0 m "$peers/$1.gmic" "$1" 2>&1 |
        awk '/[Ee]lapsed time/ { for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9.]+$/) { v = $i } } END { print v }'
}

# Seconds of one bench_render case on the same image (its real time, in milliseconds).
our_seconds() {
    SILVANE_BENCH_INPUT="$image" QT_QPA_PLATFORM=offscreen "$bench" --benchmark_filter="^$1\$" \
        --benchmark_format=csv 2> /dev/null |
        awk -F, -v n="\"$1\"" '$1 == n { printf "%.4f\n", $3 / 1000 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else print "n/a" }'; }

declare -A ours=([bw_chain]=Render/BlackAndWhite/16bit/gmic_matched/allthreads/real_time
                 [cf_chain]=Render/ColorFilm/16bit/typical/allthreads/real_time)
printf '%-6s %-9s %10s %10s %8s\n' round chain gmic_s ours_s ratio
for ((r = 1; r <= rounds; ++r)); do
    for chain in bw_chain cf_chain; do
        g=$(gmic_seconds "$chain")
        o=$(our_seconds "${ours[$chain]}")
        printf '%-6s %-9s %10s %10s %8s\n' "$r" "$chain" "${g:-n/a}" "${o:-n/a}" "$(ratio "${g:-0}" "${o:-0}")"
    done
done
