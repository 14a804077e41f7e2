#!/usr/bin/env bash
# Download benchmark: kavro-fetch (the installer's downloader) against
# aria2c with the same connection count and against curl's single stream,
# from one nginx on 127.0.0.1 serving a generated package.
#
#   bench/download-bench.sh [BUILD_DIR]
#
# Settings, each against its own nginx:
#   unthrottled   nginx as fast as loopback allows
#   capped        limit_rate 4m + sendfile_max_chunk 64k: every connection
#                 capped at 4 MiB/s from its first byte, as a CDN does
#   two servers   two capped nginx serving the same package: kavro-fetch
#                 with a mirror, aria2c with both URIs; one download each
# Tools: kavro (kavro-fetch), kavro+sha (kavro-fetch checking the package's
# SHA-256 as it lands: the cost of the checksum), aria2c, curl.
# The tools run in turn, alternating their order from run to run, RUNS times
# (default 5); the medians of wall time, throughput and peak memory are
# printed. Environment: RUNS, SIZE_MIB (115), CURL_CAPPED=1 to time curl in
# the capped setting too (about 30 s a run).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${1:-${KAVRO_BUILD_DIR:-build}}
RUNS=${RUNS:-5}
SIZE_MIB=${SIZE_MIB:-115}
CONNECTIONS=$(( $(nproc) * 4 ))   # the downloader's pool: idealThreadCount() x 4

source scripts/deps.sh
kavro_install_deps   # nginx, aria2c, curl and GNU time among them
if [ ! -x "$BUILD_DIR/bench/kavro-fetch" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target kavro-fetch >/dev/null

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kavro-download-bench.XXXXXX")
cleanup() {
    scripts/serve-nginx.sh stop "$WORK/nginx-unthrottled" || true
    scripts/serve-nginx.sh stop "$WORK/nginx-capped" || true
    scripts/serve-nginx.sh stop "$WORK/nginx-mirror" || true
    rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/root/file" "$WORK/kavro" "$WORK/kavro-sha" "$WORK/aria2c" "$WORK/curl"
# Random bytes, so nothing along the way can compress them; a few odd bytes
# on top so the last segment absorbs a remainder, as real packages do.
head -c $(( SIZE_MIB * 1024 * 1024 + 4321 )) /dev/urandom > "$WORK/root/file/app.7z"
SIZE=$(stat -c %s "$WORK/root/file/app.7z")
EXPECTED=$(sha256sum < "$WORK/root/file/app.7z" | cut -d' ' -f1)
# kavro-fetch writes app.7z beside itself, as the installer does.
cp "$BUILD_DIR/bench/kavro-fetch" "$WORK/kavro/"
cp "$BUILD_DIR/bench/kavro-fetch" "$WORK/kavro-sha/"

declare -A PORT
PORT[unthrottled]=$(scripts/serve-nginx.sh start "$WORK/root" "$WORK/nginx-unthrottled")
PORT[capped]=$(scripts/serve-nginx.sh start "$WORK/root" "$WORK/nginx-capped" "limit_rate 4m; sendfile_max_chunk 64k;")
PORT[mirror]=$(scripts/serve-nginx.sh start "$WORK/root" "$WORK/nginx-mirror" "limit_rate 4m; sendfile_max_chunk 64k;")

# run_tool TOOL URL [MIRROR]: runs one download; prints "SECONDS PEAK_KIB".
run_tool() {
    local tool=$1 url=$2 mirror=${3:-} out
    case $tool in
        kavro) out="$WORK/kavro/app.7z" ;;
        kavro+sha) out="$WORK/kavro-sha/app.7z" ;;
        aria2c) out="$WORK/aria2c/app.7z" ;;
        curl) out="$WORK/curl/app.7z" ;;
    esac
    rm -f "$out"
    sync
    local start end
    start=$(date +%s%N)
    case $tool in
        kavro) /usr/bin/time -f "%M" -o "$WORK/mem" "$WORK/kavro/kavro-fetch" "$url" $mirror --timeout 300 \
                   >"$WORK/kavro.out" 2>"$WORK/kavro.log" ;;
        kavro+sha) /usr/bin/time -f "%M" -o "$WORK/mem" "$WORK/kavro-sha/kavro-fetch" "$url" $mirror \
                       --sha256 "$EXPECTED" --size "$SIZE" --timeout 300 >"$WORK/kavro-sha.out" 2>"$WORK/kavro-sha.log"
                   tail -n 1 "$WORK/kavro-sha.out" >>"$WORK/kavro-sha.lines" ;;
        aria2c) /usr/bin/time -f "%M" -o "$WORK/mem" aria2c -q -x"$CONNECTIONS" -s"$CONNECTIONS" -k1M \
                    --allow-overwrite=true --auto-file-renaming=false -d "$WORK/aria2c" -o app.7z "$url" $mirror ;;
        curl) /usr/bin/time -f "%M" -o "$WORK/mem" curl -sS -f -o "$out" "$url" ;;
    esac
    end=$(date +%s%N)
    local got
    got=$(sha256sum < "$out" | cut -d' ' -f1)
    if [ "$got" != "$EXPECTED" ]; then
        echo "$tool: downloaded file differs from the served one" >&2
        exit 1
    fi
    echo "$(( end - start ))" "$(tail -n 1 "$WORK/mem")"
}

source bench/median.sh

echo "package: $SIZE bytes ($SIZE_MIB MiB + 4321), $RUNS alternating runs per tool, $CONNECTIONS connections"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at start"
declare -A MEDIAN_S
for setting in unthrottled capped mirror; do
    url="http://127.0.0.1:${PORT[$setting]}/file/app.7z"
    mirror=""
    tools=(kavro kavro+sha aria2c curl)
    if [ "$setting" = capped ] && [ "${CURL_CAPPED:-0}" != 1 ]; then
        tools=(kavro kavro+sha aria2c)
    fi
    if [ "$setting" = mirror ]; then
        # The same package from the capped server and its mirror.
        url="http://127.0.0.1:${PORT[capped]}/file/app.7z"
        mirror="http://127.0.0.1:${PORT[mirror]}/file/app.7z"
        tools=(kavro kavro+sha aria2c)
    fi
    : >"$WORK/kavro-sha.lines"
    run_tool kavro "$url" $mirror >/dev/null   # warm the page cache and nginx
    declare -A times=() mems=()
    for run in $(seq 1 "$RUNS"); do
        # Rotate the order every run, so no tool always goes first.
        n=${#tools[@]}
        for k in $(seq 0 $(( n - 1 ))); do
            tool=${tools[$(( (k + run) % n ))]}
            read -r ns kib < <(run_tool "$tool" "$url" $mirror)
            times[$tool]+="$ns "
            mems[$tool]+="$kib "
        done
    done
    echo
    echo "[$setting]  median of $RUNS runs"
    printf '  %-8s %9s %10s %12s\n' tool seconds "MiB/s" "peak MiB"
    for tool in "${tools[@]}"; do
        s=$(echo "${times[$tool]}" | tr ' ' '\n' | grep . | median)
        m=$(echo "${mems[$tool]}" | tr ' ' '\n' | grep . | median)
        MEDIAN_S[$setting.$tool]=$s
        awk -v t="$tool" -v ns="$s" -v kib="$m" -v size="$SIZE" \
            'BEGIN { printf "  %-8s %9.3f %10.1f %12.1f\n", t, ns / 1e9, size / 1048576 / (ns / 1e9), kib / 1024 }'
    done
    printf '  all runs (s):'
    for tool in "${tools[@]}"; do
        printf ' %s[' "$tool"
        for ns in ${times[$tool]}; do awk -v ns="$ns" 'BEGIN { printf " %.3f", ns / 1e9 }'; done
        printf ' ]'
    done
    echo
    # kavro+sha's own account of the checksum, median over the runs.
    sed -n 's/.*SHA-256 checked \([0-9.]*\) s after the last byte (\([0-9.]*\) MiB hashed from memory, \([0-9.]*\) MiB read back).*control file written \([0-9]*\) times.*/\1 \2 \3 \4/p' \
        "$WORK/kavro-sha.lines" >"$WORK/kavro-sha.fields"
    if [ -s "$WORK/kavro-sha.fields" ]; then
        printf '  kavro+sha: checked %.3f s after the last byte; %.1f MiB hashed from memory, %.1f MiB read back; control file written %d times (medians)\n' \
            "$(cut -d' ' -f1 "$WORK/kavro-sha.fields" | median)" "$(cut -d' ' -f2 "$WORK/kavro-sha.fields" | median)" \
            "$(cut -d' ' -f3 "$WORK/kavro-sha.fields" | median)" "$(cut -d' ' -f4 "$WORK/kavro-sha.fields" | median)"
    fi
    unset times mems
done

echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }   # throughput ratio = inverse time ratio
echo "kavro-fetch / aria2c throughput, capped:      $(ratio "${MEDIAN_S[capped.kavro]}" "${MEDIAN_S[capped.aria2c]}")x (goal >= 1.0)"
echo "kavro-fetch / aria2c throughput, unthrottled: $(ratio "${MEDIAN_S[unthrottled.kavro]}" "${MEDIAN_S[unthrottled.aria2c]}")x (goal >= 1.0)"
echo "kavro-fetch / curl throughput, unthrottled:   $(ratio "${MEDIAN_S[unthrottled.kavro]}" "${MEDIAN_S[unthrottled.curl]}")x (goal >= 0.5)"
echo "kavro-fetch / aria2c throughput, two servers:  $(ratio "${MEDIAN_S[mirror.kavro]}" "${MEDIAN_S[mirror.aria2c]}")x"
for setting in unthrottled capped mirror; do
    echo "cost of the SHA-256 check, $setting: $(awk -v a="${MEDIAN_S[$setting.kavro]}" -v b="${MEDIAN_S[$setting.kavro+sha]}" 'BEGIN { printf "%+.3f s (%+.1f %%)", (b - a) / 1e9, (b - a) * 100 / a }') wall time"
done
echo "peak memory goal for kavro-fetch: under $(( 64 + 2 * CONNECTIONS )) MiB (64 MiB + 2 MiB per running task)"
echo "machine load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
