#!/usr/bin/env bash
# install-and-start.sh BUILD: makes the .deb, unpacks it into a scratch root, and starts the
# installed launcher there under Xvfb: its window must appear, with its images.
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/gdo-package-XXXXXX)
trap 'kill $launcher 2>/dev/null || true; rm -rf "$work"' EXIT
launcher=""
(cd "$build" && cpack -B "$work/out" > "$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
dpkg-deb -I "$deb" | grep -q "Package: glimmerdale-launcher"
dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/gdo-launcher usr/bin/gdo-patch usr/bin/gdo-release \
            usr/share/applications/gdo-launcher.desktop usr/share/icons/hicolor/256x256/apps/gdo-launcher.png; do
  [[ -e $work/root/$file ]] || { echo "missing from the package: $file"; exit 1; }
done

mkdir -p "$work/game"
(cd "$work/game" && exec "$work/root/usr/bin/gdo-launcher") > "$work/launcher.log" 2>&1 &
launcher=$!
# The window must show up and paint its background image: a screenshot far from a blank screen.
for _ in $(seq 300); do
  if xdotool search --onlyvisible --name "^Glimmerdale Online Launcher\$" >/dev/null 2>&1; then
    import -window root "$work/window.png"
    colours=$(convert "$work/window.png" -format %k info:)
    ((colours > 1000)) && exit 0
  fi
  sleep 0.1
done
echo "the installed launcher showed no painted window"; cat "$work/launcher.log"
exit 1
