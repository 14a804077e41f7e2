#!/usr/bin/env bash
# Lays out the demo package and packs it into app.7z.
#
#   make-demo-package.sh BUILD_DIR OUT_DIR [VERSION]
#
# BUILD_DIR holds the built project (demo/Kavro.exe and kavro-pack);
# OUT_DIR receives package/ (the laid-out tree), app.7z and app-checks.ini,
# the archive's sha256= and size= lines for the [app] section of config.ini
# (as kavro-pack prints them). The archive is built by kavro-pack, that is by
# the project's own 7-Zip code.
set -euo pipefail

BUILD_DIR=$(cd "$1" && pwd)
OUT_DIR=$(mkdir -p "$2" && cd "$2" && pwd)
VERSION=${3:-1.0.0}
DEMO_EXE="$BUILD_DIR/demo/Kavro.exe"
PACK=${KAVRO_PACK:-$(find "$BUILD_DIR" -name kavro-pack -type f -perm -u+x -print -quit)}

for tool in "$DEMO_EXE" "${PACK:-kavro-pack}"; do
    [ -x "$tool" ] || { echo "missing $tool in $BUILD_DIR: build the project first" >&2; exit 1; }
done

PKG="$OUT_DIR/package"
rm -rf "$PKG" "$OUT_DIR/app.7z" "$OUT_DIR/app-checks.ini"
mkdir -p "$PKG/Resources/images" "$PKG/Resources/presets/film" "$PKG/plugins/filters" "$PKG/docs" "$PKG/tools"

install -m 0755 "$DEMO_EXE" "$PKG/Kavro.exe"

# The application's own configuration; the installer adds the two channels.
cat > "$PKG/Resources/Config.ini" <<INI
[app]
name=Kavro Photo Editor
version=$VERSION
INI

cat > "$PKG/docs/README.txt" <<TXT
Kavro Photo Editor $VERSION (demo package)

This package was laid out by scripts/make-demo-package.sh and packed with
kavro-pack. Kavro.exe is a small Qt application standing in for the editor.
TXT
printf 'Copyright (c) Kavro. Demo licence text.\n' > "$PKG/docs/LICENSE.txt"
chmod 0444 "$PKG/docs/LICENSE.txt"

for preset in warm cold mono; do
    printf '[preset]\nname=%s\ncontrast=1.%d\n' "$preset" "${#preset}" > "$PKG/Resources/presets/film/$preset.preset"
done

# A helper script that must stay executable after the installation.
cat > "$PKG/tools/kavro-helper.sh" <<'SH'
#!/bin/sh
echo "Kavro helper"
SH
chmod 0755 "$PKG/tools/kavro-helper.sh"

# Incompressible payloads make the package big enough for several parallel
# download segments; a fixed seed keeps the package the same on every run.
noise() {
    head -c "$2" /dev/zero | openssl enc -aes-128-ctr -nosalt -pbkdf2 -pass "pass:kavro-demo-$1" 2>/dev/null
}
noise textures 3500000 > "$PKG/Resources/images/textures.bin"
noise filters 700000 > "$PKG/plugins/filters/blur.kflt"
printf 'KFLT sharpen\n' > "$PKG/plugins/filters/sharpen.kflt"
: > "$PKG/plugins/filters/.keep"

# The 7-Zip code logs as it goes; show that only when packing fails.
if ! "$PACK" "$PKG" "$OUT_DIR/app.7z" >"$OUT_DIR/app-checks.ini" 2>"$OUT_DIR/pack.log"; then
    cat "$OUT_DIR/pack.log" >&2
    echo "packing the demo package failed" >&2
    exit 1
fi
echo "$OUT_DIR/app.7z"
