#!/usr/bin/env bash
# Installs a build into a scratch prefix, as a packager would, and runs the
# desktop's own validators on what it installed.
# Usage: check-install.sh <build dir> <version> [cmake]
set -euo pipefail
BUILD=$1
VERSION=$2
CMAKE=${3:-cmake}
ID=com.kestrune.holmcrest

PREFIX=$(mktemp -d)
trap 'rm -rf "$PREFIX"' EXIT
"$CMAKE" --install "$BUILD" --prefix "$PREFIX" >/dev/null

fail() { echo "check-install: $*" >&2; exit 1; }
[ -x "$PREFIX/bin/kestrune-holmcrest" ] || fail "program not installed"
DESKTOP=$PREFIX/share/applications/$ID.desktop
METAINFO=$PREFIX/share/metainfo/$ID.metainfo.xml
ICON=$PREFIX/share/icons/hicolor/scalable/apps/$ID.svg
for f in "$DESKTOP" "$METAINFO" "$ICON"; do
  [ -s "$f" ] || fail "missing $f"
done
grep -q '<svg' "$ICON" || fail "icon is not an SVG"

# Hints are advice; only errors (and, for AppStream, warnings) fail.
desktop-file-validate --no-hints "$DESKTOP"
appstreamcli validate --no-net "$METAINFO"

# The installed program answers on the command line without opening a window.
# Packaging scripts ask without a display; the answer names the program as its desktop entry does.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$PREFIX/bin/kestrune-holmcrest" --version)
[ "$version" = "Kestrune Holmcrest $VERSION" ] || fail "unexpected --version output: $version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$PREFIX/bin/kestrune-holmcrest" --help | grep -q -- '--version' || fail "--help lists no options"
echo "check-install: ok"
