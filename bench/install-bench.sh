#!/usr/bin/env bash
# Install benchmark: a whole silent install of a generated package (the
# installer's process from start to exit: download, unpacking, registration,
# the uninstaller in place) against the best sequential pipeline a user could
# script, `aria2c -x8 -s8 -k1M` followed by `7z x` into a fresh folder, side
# by side from one nginx on 127.0.0.1.
#
#   bench/install-bench.sh [BUILD_DIR]
#
# Settings, each against its own nginx:
#   capped        limit_rate 4m + sendfile_max_chunk 64k: every connection
#                 capped at 4 MiB/s from its first byte, as a CDN does
#   unthrottled   nginx as fast as loopback allows
# Tools, in an order rotated from run to run, RUNS times (default 5):
#   kavro         kavro-setup --mode=install --silent: unpacks while it downloads
#   kavro-seq     the same with KAVRO_UNPACK_AFTER_DOWNLOAD=1: the whole
#                 package first, then the unpacking (the installer before)
#   aria2c+7z     aria2c -x8 -s8 -k1M, then 7z x into a fresh folder
#   fetch         kavro-fetch: the installer's download alone
#   extract       kavro-extract: the installer's unpacking alone (of the
#                 complete package, from the page cache)
#   baseline      with BASELINE=PATH only: another kavro-setup (say one built
#                 from an earlier commit), run as kavro is
# The memory budget is the download's peak plus the extraction's: the peak
# kavro-seq logs at the end of its download ("Peak memory at the end of the
# download"), plus what extract needs beyond the same program unpacking a
# one-file archive. Every install goes into a fresh folder; the first one of each
# setting is compared with 7z x's tree. Medians, the spread (min-max) and
# every run are printed, the machine's load before and after (other builds
# on the same cores skew the figures), and last the ratio.
# The package (bench/package-tree.sh: FILES=2100 files, every CODE_EVERY=9th
# of them code-like, packed by 7z a with its defaults into one solid block of
# about 114 MiB) downloads in about 3.6 s under the cap and unpacks with 7z x
# in about 1.5 to 1.8 s on the 2-core development machine.
# Environment: RUNS, FILES, CODE_EVERY, SETTINGS ("capped unthrottled"),
# WORK_DIR (kept when given), BASELINE.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${KAVRO_BUILD_DIR:-build}}
RUNS=${RUNS:-5}
FILES=${FILES:-2100}
CODE_EVERY=${CODE_EVERY:-9}
SETTINGS=${SETTINGS:-capped unthrottled}
CONNECTIONS=$(( $(nproc) * 4 ))   # the downloader's pool: idealThreadCount() x 4

source scripts/deps.sh
kavro_install_deps   # nginx, aria2c, p7zip-full and GNU time among them
if [ ! -x "$BUILD_DIR/app/kavro-setup" ] || [ ! -x "$BUILD_DIR/bench/kavro-fetch" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target kavro-setup kavro-fetch kavro-extract >/dev/null
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)

WORK=${WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/kavro-install-bench.XXXXXX")}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
cleanup() {
    for setting in $SETTINGS; do scripts/serve-nginx.sh stop "$WORK/nginx-$setting" >/dev/null 2>&1 || true; done
    [ -n "${WORK_DIR:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

# ---- the package --------------------------------------------------------------
source bench/package-tree.sh
kavro_bench_tree "$WORK/src" "$FILES" "$CODE_EVERY"
# The installation needs its application at the top.
printf '#!/bin/sh\necho Kavro Photo Editor\n' > "$WORK/src/Kavro.exe"
chmod 0755 "$WORK/src/Kavro.exe"
touch -d "2024-05-01 12:00:00" "$WORK/src/Kavro.exe" "$WORK/src"
mkdir -p "$WORK/www"
rm -f "$WORK/www/app.7z"
(cd "$WORK/src" && 7z a -bd -bso0 -bsp0 "$WORK/www/app.7z" .)
SIZE=$(stat -c %s "$WORK/www/app.7z")
UNPACKED=$(du -sb "$WORK/src" | cut -f1)
COUNT=$(find "$WORK/src" -type f | wc -l)

declare -A PORT
for setting in $SETTINGS; do
    case $setting in
        capped) directives="limit_rate 4m; sendfile_max_chunk 64k;" ;;
        unthrottled) directives="" ;;
        *) echo "unknown setting $setting" >&2; exit 1 ;;
    esac
    PORT[$setting]=$(scripts/serve-nginx.sh start "$WORK/www" "$WORK/nginx-$setting" "$directives")
done

# A HOME of its own: the installations register there, never in the real one.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/home/runtime"
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

# setup_dir SETTING NAME: a fresh folder with kavro-setup (or kavro-fetch)
# and its config.ini; the analytics go to the local nginx too.
setup_dir() {
    local setting=$1 name=$2 dir="$WORK/run/$2"
    rm -rf "$dir"
    mkdir -p "$dir"
    cat > "$dir/config.ini" <<INI
[app]
url=http://127.0.0.1:${PORT[$setting]}/app.7z
sub_channel=bench
pub_channel=bench
version=1.0.0
[telemetry]
collect_url=http://127.0.0.1:${PORT[$setting]}/collect
tracking_url=http://127.0.0.1:${PORT[$setting]}/track
abtest_url=http://127.0.0.1:${PORT[$setting]}/abtest
INI
    echo "$dir"
}

# run_tool SETTING TOOL: one run; prints "NANOSECONDS PEAK_KIB".
run_tool() {
    local setting=$1 tool=$2 url="http://127.0.0.1:${PORT[$1]}/app.7z"
    local dir target="$WORK/target/$2" start end
    rm -rf "$WORK/target"
    mkdir -p "$WORK/target"
    case $tool in
        kavro|kavro-seq|baseline|fetch) dir=$(setup_dir "$setting" "$tool") ;;
        aria2c+7z) dir="$WORK/run/aria2c"; rm -rf "$dir"; mkdir -p "$dir" ;;
        extract) dir="$WORK/run/extract"; mkdir -p "$dir" ;;
    esac
    case $tool in
        kavro|kavro-seq) cp "$BUILD_DIR/app/kavro-setup" "$dir/" ;;
        baseline) cp "$BASELINE" "$dir/kavro-setup" ;;
        fetch) cp "$BUILD_DIR/bench/kavro-fetch" "$dir/" ;;
    esac
    sync
    start=$(date +%s%N)
    case $tool in
        kavro|baseline) /usr/bin/time -f "%M" -o "$WORK/mem" "$dir/kavro-setup" --mode=install --silent --no-shortcut \
                   --dir="$target" >"$dir/out" 2>"$dir/log" ;;
        kavro-seq) KAVRO_UNPACK_AFTER_DOWNLOAD=1 /usr/bin/time -f "%M" -o "$WORK/mem" "$dir/kavro-setup" \
                       --mode=install --silent --no-shortcut --dir="$target" >"$dir/out" 2>"$dir/log" ;;
        aria2c+7z) /usr/bin/time -f "%M" -o "$WORK/mem" bash -c \
                       'aria2c -q -x8 -s8 -k1M --allow-overwrite=true --auto-file-renaming=false -d "$1" -o app.7z "$2" \
                        && 7z x -bd -bso0 -bsp0 -y "$1/app.7z" -o"$3"' _ "$dir" "$url" "$target" ;;
        fetch) /usr/bin/time -f "%M" -o "$WORK/mem" "$dir/kavro-fetch" --timeout 300 >"$dir/out" 2>"$dir/log" ;;
        extract) /usr/bin/time -f "%M" -o "$WORK/mem" "$BUILD_DIR/bench/kavro-extract" "$WORK/www/app.7z" "$target" \
                     >"$dir/out" 2>&1 ;;
    esac || { echo "$tool ($setting) failed; see $dir" >&2; cp -r "$dir" "$WORK/failed-$tool" 2>/dev/null; exit 1; }
    end=$(date +%s%N)
    case $tool in
        kavro|kavro-seq|baseline)
            if [ "$(tail -n 1 "$dir/out")" != "result ok $target/Kavro.exe" ]; then
                echo "$tool ($setting): $(tail -n 1 "$dir/out")" >&2; exit 1
            fi
            grep -h "Unpacking the package" "$dir/log" | head -n 1 | sed 's/^[^:]*: //' >"$WORK/way-$tool" || true
            sed -n 's/.*Peak memory at the end of the download: \([0-9.]*\) MiB.*/\1/p' "$dir/log" \
                >>"$WORK/download-peak-$setting-$tool" ;;
    esac
    echo "$(( end - start ))" "$(tail -n 1 "$WORK/mem")"
}

# The trees must be the same: the installation adds only its own files.
check_tree() {
    local setting=$1
    run_tool "$setting" kavro >/dev/null
    mv "$WORK/target/kavro" "$WORK/check-kavro"
    run_tool "$setting" aria2c+7z >/dev/null
    if ! diff -r --no-dereference --exclude=uninstall.exe --exclude=kavro.png --exclude=install.manifest \
            --exclude=Resources "$WORK/check-kavro" "$WORK/target/aria2c+7z" >/dev/null; then
        echo "the installed tree differs from 7z x's ($setting)" >&2
        exit 1
    fi
    rm -rf "$WORK/check-kavro"
}

# What kavro-extract needs for itself: a one-file archive.
mkdir -p "$WORK/tiny"
echo tiny > "$WORK/tiny/file.txt"
rm -f "$WORK/tiny.7z"
(cd "$WORK/tiny" && 7z a -bd -bso0 -bsp0 "$WORK/tiny.7z" file.txt)
rm -rf "$WORK/tiny-out"
/usr/bin/time -f "%M" -o "$WORK/mem" "$BUILD_DIR/bench/kavro-extract" "$WORK/tiny.7z" "$WORK/tiny-out" >/dev/null 2>&1
EXTRACT_BASE_KIB=$(tail -n 1 "$WORK/mem")

source bench/median.sh
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }

echo "package: $SIZE bytes ($(( SIZE / 1048576 )) MiB; $COUNT files, $(( UNPACKED / 1048576 )) MiB unpacked, one solid block),"
echo "         $RUNS alternating runs per tool, $CONNECTIONS connections for kavro, 8 for aria2c"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at start"
declare -A MEDIAN
TOOLS=(kavro kavro-seq aria2c+7z fetch extract)
if [ -n "${BASELINE:-}" ]; then
    BASELINE=$(realpath "$BASELINE")
    TOOLS+=(baseline)
fi
for setting in $SETTINGS; do
    check_tree "$setting"   # also warms the page cache and nginx
    rm -f "$WORK/download-peak-$setting-"*
    declare -A times=() mems=()
    for run in $(seq 1 "$RUNS"); do
        n=${#TOOLS[@]}
        for k in $(seq 0 $(( n - 1 ))); do
            tool=${TOOLS[$(( (k + run) % n ))]}
            read -r ns kib < <(run_tool "$setting" "$tool")
            times[$tool]+="$ns "
            mems[$tool]+="$kib "
        done
    done
    echo
    echo "[$setting]  median of $RUNS runs"
    printf '  %-10s %9s %17s %10s\n' tool seconds "spread (min-max)" "peak MiB"
    for tool in "${TOOLS[@]}"; do
        s=$(echo "${times[$tool]}" | tr ' ' '\n' | grep . | median)
        lo=$(echo "${times[$tool]}" | tr ' ' '\n' | grep . | sort -n | head -n 1)
        hi=$(echo "${times[$tool]}" | tr ' ' '\n' | grep . | sort -n | tail -n 1)
        m=$(echo "${mems[$tool]}" | tr ' ' '\n' | grep . | median)
        MEDIAN[$setting.$tool]=$s
        MEDIAN[$setting.$tool.mem]=$m
        printf '  %-10s %9s %8s-%-8s %10.1f\n' "$tool" "$(seconds "$s")" "$(seconds "$lo")" "$(seconds "$hi")" \
            "$(awk -v k="$m" 'BEGIN { print k / 1024 }')"
    done
    printf '  all runs (s):'
    for tool in "${TOOLS[@]}"; do
        printf ' %s[' "$tool"
        for ns in ${times[$tool]}; do printf ' %s' "$(seconds "$ns")"; done
        printf ' ]'
    done
    echo
    echo "  kavro: $(cat "$WORK/way-kavro" 2>/dev/null); kavro-seq: $(cat "$WORK/way-kavro-seq" 2>/dev/null)"
    unset times mems
done

echo
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for setting in $SETTINGS; do
    download_peak=$(median < "$WORK/download-peak-$setting-kavro-seq")
    extraction=$(awk -v e="${MEDIAN[$setting.extract.mem]}" -v b="$EXTRACT_BASE_KIB" 'BEGIN { printf "%.1f", (e - b) / 1024 }')
    budget=$(awk -v d="$download_peak" -v e="$extraction" 'BEGIN { printf "%.1f", d + e }')
    echo "$setting: peak memory kavro $(awk -v k="${MEDIAN[$setting.kavro.mem]}" 'BEGIN { printf "%.1f", k / 1024 }') MiB;" \
        "budget $budget MiB = the download's peak $download_peak MiB (kavro-seq) + the extraction's $extraction MiB" \
        "(kavro-extract beyond its $(( EXTRACT_BASE_KIB / 1024 )) MiB for a one-file archive);" \
        "kavro-seq $(awk -v k="${MEDIAN[$setting.kavro-seq.mem]}" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
    echo "$setting: kavro / kavro-seq wall time $(ratio "${MEDIAN[$setting.kavro]}" "${MEDIAN[$setting.kavro-seq]}")x" \
        "(goal <= 1.00: no slower than unpacking after the download)"
    if [ -n "${BASELINE:-}" ]; then
        echo "$setting: kavro / baseline wall time $(ratio "${MEDIAN[$setting.kavro]}" "${MEDIAN[$setting.baseline]}")x;" \
            "peak memory baseline $(awk -v k="${MEDIAN[$setting.baseline.mem]}" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
    fi
done
# The capped figure, the goal, comes last.
for setting in $(printf '%s\n' $SETTINGS | grep -v '^capped$'; printf '%s\n' $SETTINGS | grep '^capped$'); do
    echo "$setting: kavro silent install / (aria2c -x8 -s8 -k1M + 7z x) wall time" \
        "$(ratio "${MEDIAN[$setting.kavro]}" "${MEDIAN[$setting.aria2c+7z]}")x$([ "$setting" = capped ] && echo ' (goal <= 0.80)')"
done
