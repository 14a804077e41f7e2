#!/usr/bin/env bash
# Measures the wall time of a whole silent install of the demo package:
# kavro-setup started -> package downloaded from nginx on 127.0.0.1 ->
# unpacked -> registered -> shortcuts -> process exited. Runs in a throw-away
# HOME so the real one is never touched.
#
#   bench/silent-install-time.sh [RUNS]      (default 5; build the project first)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-5}
BUILD_DIR=$(cd "${KAVRO_BUILD_DIR:-build}" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kavro-bench.XXXXXX")
ROOT=$(pwd)
trap '"$ROOT/scripts/serve-nginx.sh" stop "$WORK/nginx"; rm -rf "$WORK"' EXIT

scripts/make-demo-package.sh "$BUILD_DIR" "$WORK/package" >/dev/null
mkdir -p "$WORK/www"
cp "$WORK/package/app.7z" "$WORK/www/app.7z"
PORT=$(scripts/serve-nginx.sh start "$WORK/www" "$WORK/nginx")

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/home/runtime" TMPDIR="$WORK/home/tmp"
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

size=$(stat -c %s "$WORK/www/app.7z")
unpacked=$(du -sb "$WORK/package/package" | cut -f1)
echo "package: app.7z $size bytes, $unpacked bytes unpacked"
total=0
for run in $(seq 1 "$RUNS"); do
    setup="$WORK/setup-$run"
    mkdir -p "$setup"
    cp "$BUILD_DIR/app/kavro-setup" "$setup/"
    cat > "$setup/config.ini" <<INI
[app]
url=http://127.0.0.1:$PORT/app.7z
sub_channel=bench
pub_channel=bench
version=1.0.0
[telemetry]
collect_url=http://127.0.0.1:$PORT/collect
tracking_url=http://127.0.0.1:$PORT/track
abtest_url=http://127.0.0.1:$PORT/abtest
INI
    dir="$HOME/run-$run/Kavro Photo Editor"
    start=$(date +%s%N)
    "$setup/kavro-setup" --mode=install --silent --dir="$dir" >"$setup/out" 2>"$setup/log" || {
        echo "run $run failed with exit code $?; see $setup/log" >&2; exit 1; }
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    total=$(( total + ms ))
    echo "run $run: silent install ${ms} ms ($(tail -n 1 "$setup/out"))"
    # Leave the next run a clean machine.
    "$dir/uninstall.exe" --mode=uninstall --silent >/dev/null 2>&1 || true
    sleep 1.5
done
echo "mean over $RUNS runs: $(( total / RUNS )) ms"
