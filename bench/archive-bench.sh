#!/usr/bin/env bash
# Archive benchmark: the installer's extraction (kavro-extract: Q7Zip::init +
# Q7Zip::extract) against `7z x`, and its compression (kavro-pack:
# Q7Zip::compress) against `7z a`, on one generated package tree.
#
#   bench/archive-bench.sh [BUILD_DIR]
#
# The tree (about 150 MiB in about 1500 files in nested folders, half of them
# incompressible, some executable, a few empty folders) is generated
# deterministically, so every run and every machine measures the same bytes.
# The archive extracted is made once by `7z a` with its defaults. Each tool
# writes into a fresh directory each run; the tools alternate their order
# from run to run, RUNS times (default 5). Wall time and peak memory come
# from /usr/bin/time for both sides alike; medians are printed, with the
# machine's load before and after (other builds on the same cores skew it).
# CPU seconds (user + system) are reported beside the wall time: on a loaded
# machine they show the work done when the wall clock mostly shows the wait.
# Environment: RUNS, FILES (1500), ONLY (extract or compress: that side
# alone), WORK_DIR (kept when given; default: a temporary folder).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${KAVRO_BUILD_DIR:-build}}
RUNS=${RUNS:-5}
FILES=${FILES:-1500}

for tool in 7z openssl perl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool: source scripts/deps.sh && kavro_install_deps" >&2; exit 1; }
done
if [ ! -x "$BUILD_DIR/bench/kavro-extract" ] || [ ! -x "$BUILD_DIR/demo/kavro-pack" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target kavro-extract kavro-pack >/dev/null
EXTRACT=$(realpath "$BUILD_DIR/bench/kavro-extract")
PACK=$(realpath "$BUILD_DIR/demo/kavro-pack")

WORK=${WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/kavro-archive-bench.XXXXXX")}
mkdir -p "$WORK"
cleanup() { [ -n "${WORK_DIR:-}" ] || rm -rf "$WORK"; }
trap cleanup EXIT

# ---- the package tree -------------------------------------------------------
SRC="$WORK/src"
source bench/package-tree.sh
kavro_bench_tree "$SRC" "$FILES"
UNPACKED=$(du -sb "$SRC" | cut -f1)
COUNT=$(find "$SRC" -type f | wc -l)

ARCHIVE="$WORK/package.7z"
rm -f "$ARCHIVE"
(cd "$SRC" && 7z a -bd -bso0 -bsp0 "$ARCHIVE" . )
echo "tree: $COUNT files, $(( UNPACKED / 1048576 )) MiB unpacked; archive $(( $(stat -c %s "$ARCHIVE") / 1048576 )) MiB"
echo "machine: $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The installer's extraction must give the same tree as 7z x.
rm -rf "$WORK/check-kavro" "$WORK/check-7z"
"$EXTRACT" "$ARCHIVE" "$WORK/check-kavro" >/dev/null 2>&1
7z x -bd -bso0 -bsp0 "$ARCHIVE" -o"$WORK/check-7z"
diff -r "$WORK/check-kavro" "$WORK/check-7z" >/dev/null || { echo "kavro-extract and 7z x differ" >&2; exit 1; }
rm -rf "$WORK/check-kavro" "$WORK/check-7z"

# measure NAME COMMAND...: runs once; appends "SECONDS PEAK_KIB" to $WORK/NAME.
measure() {
    local name=$1
    shift
    /usr/bin/time -f "%e %M %U %S" -o "$WORK/time.out" "$@" >/dev/null 2>&1
    cat "$WORK/time.out" >> "$WORK/$name"
}

run_extract() {
    case $1 in
        kavro) rm -rf "$WORK/out-kavro"; sync; measure extract-kavro "$EXTRACT" "$ARCHIVE" "$WORK/out-kavro" ;;
        7z) rm -rf "$WORK/out-7z"; sync; measure extract-7z 7z x -bd -y "$ARCHIVE" -o"$WORK/out-7z" ;;
    esac
}

run_compress() {
    case $1 in
        kavro) rm -f "$WORK/pack-kavro.7z"; sync; measure compress-kavro "$PACK" "$SRC" "$WORK/pack-kavro.7z" ;;
        7z) rm -f "$WORK/pack-7z.7z"; sync
            measure compress-7z bash -c 'cd "$1" && exec 7z a -bd "$2" .' _ "$SRC" "$WORK/pack-7z.7z" ;;
    esac
}

rm -f "$WORK"/extract-* "$WORK"/compress-*
for run in $(seq 1 "$RUNS"); do
    if [ $((run % 2)) -eq 1 ]; then order="kavro 7z"; else order="7z kavro"; fi
    [ "${ONLY:-extract}" = extract ] && for tool in $order; do run_extract "$tool"; done
    [ "${ONLY:-compress}" = compress ] && for tool in $order; do run_compress "$tool"; done
done

# median_of FILE COLUMN (column 5: user + system seconds)
source bench/median.sh
median_of() {
    awk -v c="$2" '{ print (c == 5 ? $3 + $4 : $c) }' "$1" | median
}

report() {
    local what=$1 goal=$2
    [ -s "$WORK/$what-kavro" ] || return 0
    local kt st kmem smem kcpu scpu
    kt=$(median_of "$WORK/$what-kavro" 1); st=$(median_of "$WORK/$what-7z" 1)
    kmem=$(median_of "$WORK/$what-kavro" 2); smem=$(median_of "$WORK/$what-7z" 2)
    kcpu=$(median_of "$WORK/$what-kavro" 5); scpu=$(median_of "$WORK/$what-7z" 5)
    awk -v what="$what" -v kt="$kt" -v st="$st" -v km="$kmem" -v sm="$smem" -v kc="$kcpu" -v sc="$scpu" -v goal="$goal" 'BEGIN {
        ratio = kt / st; extra = (km - sm) / 1024;
        printf "%-9s kavro %6.2f s (cpu %6.2f s) %7.1f MiB | 7z %6.2f s (cpu %6.2f s) %7.1f MiB\n", what, kt, kc, km / 1024, st, sc, sm / 1024;
        printf "%-9s wall %.3fx (goal <= %.2fx) %s | cpu %.3fx | memory %+.1f MiB (goal <= +16) %s\n",
            "", ratio, goal, (ratio <= goal ? "ok" : "MISSED"), (sc > 0 ? kc / sc : 0), extra, (extra <= 16 ? "ok" : "MISSED") }'
}

echo "medians of $RUNS alternating runs:"
report extract 1.05
report compress 1.10
echo "machine: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
