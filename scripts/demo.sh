#!/usr/bin/env bash
# Installs what is missing, builds, packs the demo package, serves it with
# nginx on 127.0.0.1 and runs the installer against it: the wizard when a
# display is available, else the silent install. Extra arguments go to
# kavro-setup (for example --dir=PATH or --no-shortcut in the silent install).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
scripts/build.sh

BUILD_DIR=$(cd "${KAVRO_BUILD_DIR:-build}" && pwd)
WORK="$BUILD_DIR/demo-run"
VERSION=${KAVRO_DEMO_VERSION:-1.0.0}
rm -rf "$WORK"
mkdir -p "$WORK/www" "$WORK/setup"

scripts/make-demo-package.sh "$BUILD_DIR" "$WORK/package" "$VERSION" >/dev/null
cp "$WORK/package/app.7z" "$WORK/www/app.7z"

PORT=$("$ROOT/scripts/serve-nginx.sh" start "$WORK/www" "$WORK/nginx")
trap '"$ROOT/scripts/serve-nginx.sh" stop "$WORK/nginx"' EXIT
trap 'exit 130' INT TERM
echo "Serving the demo package at http://127.0.0.1:$PORT/app.7z"

# The installer reads config.ini beside itself and moves itself into the
# installation as uninstall.exe, so it runs from a copy.
cp "$BUILD_DIR/app/kavro-setup" "$WORK/setup/kavro-setup"
# The package's checksum and size as kavro-pack printed them: the installer
# refuses a package that is not this one.
cat > "$WORK/setup/config.ini" <<INI
[app]
url=http://127.0.0.1:$PORT/app.7z
sub_channel=demo_sub
pub_channel=demo_pub
version=$VERSION
$(cat "$WORK/package/app-checks.ini")

; The demo keeps its analytics reports on this machine: the local nginx
; receives (and refuses) them instead of the product's collectors.
[telemetry]
collect_url=http://127.0.0.1:$PORT/collect
tracking_url=http://127.0.0.1:$PORT/track
abtest_url=http://127.0.0.1:$PORT/abtest
INI

cd "$WORK/setup"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    ./kavro-setup --mode=install "$@"
    exit $?
fi

echo "No display: running the silent install."
set +e
./kavro-setup --mode=install --silent "$@" 2>"$WORK/setup.log" | tee "$WORK/setup.out" | grep -v '^progress '
code=${PIPESTATUS[0]}
set -e
if [ "$code" -ne 0 ]; then
    echo "The silent install failed with exit code $code; its log is $WORK/setup.log" >&2
    exit "$code"
fi
exe=$(sed -n 's/^result ok //p' "$WORK/setup.out")
dir=$(dirname "$exe")
echo
echo "Kavro Photo Editor landed in: $dir"
echo "Start it:     \"$exe\""
echo "Uninstall it: \"$dir/uninstall.exe\" --mode=uninstall            (asks first)"
echo "          or: \"$dir/uninstall.exe\" --mode=uninstall --silent   (no questions)"
