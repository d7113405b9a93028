#!/usr/bin/env bash
# install-and-start.sh BUILD SOURCE: takes the .deb that build-package.sh made in
# BUILD/package-out (the release preset with its hosts at the dev server on 127.0.0.1:47443 and
# the dev CA trusted), checks it with lintian, unpacks it into a scratch root and starts the
# command of its desktop entry there as a new player would: HOME a scratch directory, the dev
# server serving a release. The window must paint, the game must arrive in the player's game
# directory, and nothing else may be written in the home.
set -euo pipefail
build=$1 source=$2
source "$source/tools/demo/window-driver.sh"
work=$(mktemp -d /tmp/gdo-package-XXXXXX)
pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  ((status == 0)) || { echo "--- launcher output"; cat "$work/launcher.log" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
source "$source/tests/packaging/steps.sh"

# --- the package ---------------------------------------------------------------------------------

server=127.0.0.1:47443
debs=("$build"/package-out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no package in $build/package-out: build-package.sh makes it"
deb=${debs[0]}

echo "--- lintian $(basename "$deb")"
lintian --fail-on error --pedantic -I "$deb" 2>&1 | grep -v "root privileges" || true
lintian --fail-on error "$deb" > /dev/null 2>&1 || fail "lintian reports errors"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == glimmerdale-launcher ]] || fail "package $(field Package)"
[[ $(field Depends) == *fonts-liberation* ]] || fail "no dependency on the window's font: $(field Depends)"
version=$(field Version)
root=$work/root
dpkg-deb -x "$deb" "$root"
for program in usr/games/glimmerdale-online usr/games/gdo-launcher usr/bin/gdo-patch usr/bin/gdo-release; do
  [[ -x $root/$program ]] || fail "missing from the package: $program"
  name=$(basename "$program")
  compgen -G "$root/usr/share/man/man[16]/$name.[16].gz" > /dev/null || fail "no manual page for $name"
done
for tool in gdo-patch gdo-release; do
  [[ $("$root/usr/bin/$tool" --version) == "$tool $version" ]] || fail "$tool is not version $version"
done
desktop=$root/usr/share/applications/gdo-launcher.desktop
[[ -f $root/usr/share/icons/hicolor/256x256/apps/gdo-launcher.png ]] || fail "no icon"

# --- a release on the dev server -----------------------------------------------------------------

releases=$build/package-releases
[[ -d $releases/release-3 ]] || logged "$work/releases.log" "$source/tools/demo/make-demo-releases.sh" "$releases" 40
logged "$work/lay.log" "$source/tools/demo/lay-demo-server.sh" "$build" "$releases" "$work/server" \
  "https://$server/patches/"
"$build/tools/devserver/gdo-devserver" --root "$work/server" --port 47443 --pki "$build/devpki" \
  > "$work/devserver.log" 2>&1 &
pids+=($!)
wait_for_line "$work/devserver.log" listening 10

# --- the desktop entry's command, as a new player ------------------------------------------------

exec_line=$(sed -n 's/^Exec=//p' "$desktop")
read -ra command <<< "${exec_line//%[fFuUick]/}"
home=$work/home
mkdir -p "$home"
cd "$home"  # where a desktop starts its entries
env -i PATH="$root/usr/games:$root/usr/bin:/usr/bin:/bin" HOME="$home" DISPLAY="$DISPLAY" \
  ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} ${XDG_RUNTIME_DIR:+XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"} \
  QT_LOGGING_RULES="qt.webenginecontext.info=false" \
  "${command[@]}" > "$work/launcher.log" 2>&1 &
pids+=($!)

# The window shows up and paints its background image: a screenshot far from a blank screen.
wait_for_window
for _ in $(seq 100); do
  import -window root "$work/window.png"
  (($(convert "$work/window.png" -format %k info:) > 1000)) && break
  sleep 0.1
done
(($(convert "$work/window.png" -format %k info:) > 1000)) || fail "the installed launcher painted no window"

# Every file of the release for this platform arrives in the game directory, as published.
game=$home/.local/share/glimmerdale-online
jq -r 'to_entries[] | select((.value.only // ["win32","linux2","darwin"]) | index("linux2"))
       | "\(.value.hash)  \(.key)"' "$work/server/content/patchmanifest.txt" > "$work/expected.sha1"
((($(wc -l < "$work/expected.sha1")) > 30)) || fail "too few files in the release"
for _ in $(seq 600); do
  (cd "$game" 2> /dev/null && sha1sum --quiet --status -c "$work/expected.sha1" 2> /dev/null) && break
  sleep 0.1
done
(cd "$game" && sha1sum --quiet -c "$work/expected.sha1") || fail "the game did not arrive in $game"

# Nothing written in the home outside the game directory and the caches. Qt WebEngine's Chromium
# keeps the user's certificate store in ~/.pki/nssdb, as every Chromium-based program does.
outside=$(cd "$home" && find . -mindepth 1 \
  ! -path ./.local ! -path ./.local/share ! -path ./.local/share/glimmerdale-online \
  ! -path './.local/share/glimmerdale-online/*' ! -path ./.cache ! -path './.cache/*' \
  ! -path ./.pki ! -path ./.pki/nssdb ! -path './.pki/nssdb/*')
[[ -z $outside ]] || fail "written in the home outside the game directory: $outside"
echo "the package's desktop entry installed the game in $game"
